#include "engine/engine_view_controller.h"
#include "main_window.h"
#include "register_platform_plugins.h"
#include "services/preferences_plugin.h"
#include "window_channel.h"

#include "support/child_processes.h"
#include "support/spin.h"
#include "support/standin_tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace velmorant::host;
using velmorant::embedder::MethodCall;
using velmorant::embedder::MethodReply;

using velmorant::testing::spinUntil;

// One wake-up, with the real App library loaded from the build's lib folder.
class MainWindowWakeUp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The library's start-up installs files under the home folder and runs sudo:
        // a throw-away home and the stand-in tools keep it off the machine.
        home = new QTemporaryDir();
        previousHome = qgetenv("HOME");
        qputenv("HOME", home->path().toLocal8Bit());
        tools = new velmorant::testing::StandinTools();
        qputenv("VELMORANT_REMOTE_HOST_URL", "https://127.0.0.1:9/api-host.txt"); // fails at once
        // The frame is read before and after awakeFromNib, so a test can check the wake-up left it
        // alone. The engine view controller is expected to be the central widget.
        window = new MainWindow(QRect(30, 40, 800, 600));
        frameBefore = window->geometry();
        window->awakeFromNib();
        frameAfter = window->geometry();
        controller = qobject_cast<EngineViewController *>(window->centralWidget());
    }
    static void TearDownTestSuite()
    {
        // The start-up's background work ends with the record of the installed
        // engines, stored once the administrator shell started; then the shell ends.
        spinUntil([] {
            QFile preferences(PreferencesPlugin::defaultFilePath());
            return preferences.open(QIODevice::ReadOnly) && preferences.readAll().contains("\"installedAssets\"");
        });
        velmorant::testing::waitForChildProcesses();
        // Home, tools and the environment are put back only after the background work and the
        // child processes are done, since those run under them.
        qunsetenv("VELMORANT_REMOTE_HOST_URL");
        delete window;
        window = nullptr;
        delete tools;
        tools = nullptr;
        qputenv("HOME", previousHome);
        delete home;
        home = nullptr;
    }
    static inline QTemporaryDir *home = nullptr;
    static inline QByteArray previousHome;
    static inline velmorant::testing::StandinTools *tools = nullptr;
    static inline MainWindow *window = nullptr;
    static inline EngineViewController *controller = nullptr;
    static inline QRect frameBefore;
    static inline QRect frameAfter;
};

TEST_F(MainWindowWakeUp, KeepsTheFrameItHadBeforeTheContentWasInstalled)
{
    EXPECT_EQ(frameAfter, frameBefore);
}

TEST_F(MainWindowWakeUp, RegistersTheFourteenServicesInOrderBeforeOpeningTheChannel)
{
    ASSERT_NE(controller, nullptr) << "the engine view is the window's content";
    // The registrar keys must equal platformPluginKeys() in its order. The journal must list each
    // one as registrar:<key>, and only then the channel.
    EXPECT_EQ(controller->registrarKeys(), platformPluginKeys());
    QStringList expected;
    for (const QString &key : platformPluginKeys())
        expected << QStringLiteral("registrar:") + key;
    expected << QStringLiteral("channel:velmorant/channeling");
    EXPECT_EQ(controller->engine()->setupJournal(), expected);
}

TEST_F(MainWindowWakeUp, ChannelAnswersAfterTheWakeUpReturned)
{
    ASSERT_NE(controller, nullptr);
    std::vector<MethodReply> replies;
    controller->engine()->messenger()->invokeMethod(QString::fromLatin1(kWindowChannelName),
                                                    MethodCall{QStringLiteral("screen_size"), {}},
                                                    [&replies](const MethodReply &reply) { replies.push_back(reply); });
    // The reply arrives on a later turn of the loop, so the test spins until it is there.
    spinUntil([&] { return !replies.empty(); });
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].isSuccess());
    EXPECT_EQ(replies[0].value.toString(), screenSizeText(*mainScreenSize()));
}

TEST_F(MainWindowWakeUp, LoadsTheLibraryWhichSizesAndShowsTheWindow)
{
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->engine()->errorString().isEmpty()) << controller->engine()->errorString().toStdString();
    EXPECT_TRUE(controller->engine()->libraryPath().contains(QStringLiteral("App")));
    // Waiting for width 400 gives the library time to size and show the window before the checks.
    spinUntil([&] { return window->isVisible() && window->size().width() == 400; });
    const double screenHeight = mainScreenSize()->height();
    // The height is 760 when the screen is at least 785 high (785 - 95 = 690), else the screen
    // height less 60. For example, a 768-high screen gives 708.
    const int expectedHeight = screenHeight - 95 >= 690 ? 760 : static_cast<int>(screenHeight - 60);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(400, expectedHeight));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The root view shows the start screen.
    spinUntil([&] { return window->findChild<QWidget *>(QStringLiteral("SplashScreen")) != nullptr; });
    EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("SplashScreen")), nullptr);
}
