// Links handed to the system through the host's launcher, where the system
// opener is xdg-open (its stand-in from the tool folder): its exit status
// decides, and every failure is told in one toast.
#include "ui/screens/about/about_screen.h"
#include "ui/screens/home/navigation_drawer.h"

#include "core/utils/open_link.h"
#include "ui/widgets/toast_layer.h"

#include "services/url_launcher_plugin.h"

#include "support/fake_registrar.h"
#include "support/process_handle.h"
#include "support/screen_test_fixture.h"
#include "support/standin_tools.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <signal.h>
#include <functional>

using namespace velmorant;
using velmorant::testing::nothingHappens;
using velmorant::testing::spinUntil;

namespace {

// Each test registers the host launcher plugin, so a tap goes through the launcher to the scripted
// xdg-open from the tool folder. Its calls, exit status and pid are read back from files under
// tools.stateDir().
class LinksThroughTheOpener : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        auto registrar = std::make_shared<velmorant::testing::FakeRegistrar>();
        host::UrlLauncherPlugin::registerWith(registrar);
        auto launcher = registrar->messenger()->service<embedder::UrlLauncherService>();
        // The opener name is checked before the launcher is published, so each expectation below
        // on calls of xdg-open is about the program the launcher runs.
        ASSERT_EQ(launcher->openerProgram(), QStringLiteral("xdg-open"));
        messenger.publishService(launcher);
        // Both clocks are virtual. The link wait ends only when linkClock is advanced, and toasts
        // expire only when toastClock is, so toastTexts() lists every toast shown in the test.
        setLinkClock(&linkClock);
        ToastLayer::setClock(&toastClock); // the toasts stay until the test looks
    }
    void TearDown() override
    {
        // Runs first, so an opener left running by the hang test is ended and reaped before the
        // clocks are detached.
        endHangingOpener();
        setLinkClock(nullptr);
        ToastLayer::setClock(nullptr);
        ScreenTest::TearDown();
    }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts << toast->text();
        return texts;
    }
    QString stateFile(const QString &name) const { return QDir(tools.stateDir()).filePath(name); }
    // Reads the pid that the hanging opener wrote. It gives 0 when the pid file is missing or
    // holds no number, and the hang test waits for that value to change.
    qint64 hangingPid() const
    {
        QFile file(stateFile(QStringLiteral("xdg-open.pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    // Ends the stand-in that does not end by itself (if it is still this
    // test's) and waits until the launcher's process has seen it end: a
    // reaped process takes no signal, not even 0.
    void endHangingOpener()
    {
        // With no pid file, hangingPid() is 0 and is passed on as it is. The wait for the reaping
        // runs only when signal(SIGTERM) returns true.
        const velmorant::testing::ProcessHandle opener = velmorant::testing::ProcessHandle::below(hangingPid());
        if (opener.signal(SIGTERM)) {
            EXPECT_TRUE(spinUntil([&] { return !opener.signal(0); })) << "the stand-in is reaped";
        }
        // The pid file is removed afterwards, so a later call, such as the one from TearDown after
        // the hang test already made one, finds no pid.
        QFile::remove(stateFile(QStringLiteral("xdg-open.pid")));
    }

    velmorant::testing::StandinTools tools;
    velmorant::testing::VirtualClock linkClock;
    velmorant::testing::VirtualClock toastClock;
};

} // namespace

TEST_F(LinksThroughTheOpener, TheOpenersExitStatusDecidesAndEachFailureIsToldOnce)
{
    QWidget *about = openRoute(QStringLiteral("/ABOUT_ROUTE"));
    // click and drawerEntry return taps instead of doing them. Each case stores its action, and
    // the loop fires it only after that case's opener exit is scripted.
    const auto click = [about](const char *name) {
        return
            [about, name] { QTest::mouseClick(about->findChild<QLabel *>(QString::fromLatin1(name)), Qt::LeftButton); };
    };
    const auto drawerEntry = [](const char *value) {
        return [value] { DrawerItems::open(AppData{"Contact", value, "telg"}); };
    };
    const QString notOpened = Localization::tr(QStringLiteral("linkNotOpened"));
    const QString refused = Localization::tr(QStringLiteral("linkRefused"));
    // A null address marks a link the app refuses before running anything: no call and the refused
    // toast are expected, whatever openerExit holds. A non-null address expects exactly one call,
    // with that address as the single argument.
    const struct {
        const char *name;
        std::function<void()> tap;
        const char *address; // what the opener is handed; null: it is not run
        int openerExit;
        QString toast;
    } cases[] = {
        {"about: support address, opened", click("mailLink"), "mailto:support@velmorant.com", 0, {}},
        {"about: support address, no mail program", click("mailLink"), "mailto:support@velmorant.com", 3, notOpened},
        {"about: web site, opened", click("siteLink"), "https://velmorant.com", 0, {}},
        {"about: web site, browser failed", click("siteLink"), "https://velmorant.com", 4, notOpened},
        {"about: privacy page, no browser", click("privacyLink"), "https://velmorant.com/privacy.html", 3, notOpened},
        {"about: privacy page, opened", click("privacyLink"), "https://velmorant.com/privacy.html", 0, {}},
        {"drawer: tg link, no program for it", drawerEntry("tg://resolve?domain=velmorant"),
         "tg://resolve?domain=velmorant", 3, notOpened},
        {"drawer: web link, opened", drawerEntry("https://example.org/help"), "https://example.org/help", 0, {}},
        {"drawer: quotes and a command stay in the one argument",
         drawerEntry("https://example.org/a'b;$(id)"),
         "https://example.org/a'b;$(id)",
         0,
         {}},
        {"update: store link, no program for it",
         [] { tapLink(QStringLiteral("itms-apps://apps.apple.com/app/id1"), QStringLiteral("update link")); },
         "itms-apps://apps.apple.com/app/id1", 4, notOpened},
        {"drawer: a program's own scheme is not handed over", drawerEntry("ssh://example.org"), nullptr, 0, refused},
        {"drawer: a local file is not handed over", drawerEntry("file:///etc/passwd"), nullptr, 0, refused},
    };
    // For each case, the exit is scripted and calls.log removed first, so callsOf sees only this
    // case's calls. Toasts are compared with their state before the tap: an empty toast means no
    // new toast, and exit 3 or 4 adds exactly one notOpened toast.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tools.script(QStringLiteral("xdg-open"), QString(), c.openerExit);
        QFile::remove(stateFile(QStringLiteral("calls.log")));
        const QStringList before = toastTexts();
        c.tap();
        // Waits until the launcher's answer for this tap has been handled, so the calls and toasts
        // are read only after the opener's exit has counted.
        EXPECT_TRUE(spinUntil([] { return linkAnswersPending() == 0; }));
        const std::vector<QStringList> calls = tools.callsOf(QStringLiteral("xdg-open"));
        if (c.address) {
            EXPECT_EQ(calls, (std::vector<QStringList>{{"xdg-open", QString::fromUtf8(c.address)}}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(toastTexts(), c.toast.isEmpty() ? before : before + QStringList{c.toast});
    }
    // If the text had no translation, the toast checks above would pass on the bare key, so this
    // check rules that out.
    EXPECT_NE(notOpened, QStringLiteral("linkNotOpened")) << "a translated text";
}

// An opener that stays (xdg-open waits for the browser it started in the
// foreground) is waited for within the bound, without holding the loop; then
// the address counts as opened.
TEST_F(LinksThroughTheOpener, AnOpenerThatStaysIsWaitedForWithinTheBound)
{
    QWidget *about = openRoute(QStringLiteral("/ABOUT_ROUTE"));
    // The empty xdg-open.hang file in the state folder keeps the scripted opener running after it
    // writes its pid.
    QFile hang(stateFile(QStringLiteral("xdg-open.hang")));
    ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
    hang.close();
    QTest::mouseClick(about->findChild<QLabel *>(QStringLiteral("siteLink")), Qt::LeftButton);
    // The click returns before the opener ends, and the pid can only appear if the event loop
    // keeps running while the launcher waits.
    ASSERT_TRUE(spinUntil([&] { return hangingPid() > 0; })) << "the loop ran on while the opener started";
    EXPECT_EQ(linkAnswersPending(), 1);
    // This tests the boundary. One millisecond short of kLinkOpenerWaitMs the answer is still
    // pending, and the last millisecond ends the wait with the address counted as opened, so no
    // toast appears.
    linkClock.advance(kLinkOpenerWaitMs - 1);
    EXPECT_TRUE(nothingHappens([] { return linkAnswersPending() != 1; })) << "still awaited within the bound";
    linkClock.advance(1);
    EXPECT_TRUE(spinUntil([] { return linkAnswersPending() == 0; })) << "the bound ends the wait";
    EXPECT_TRUE(toastTexts().isEmpty()) << "a program holds the address";

    // Its later end, by a signal, tells nothing more.
    endHangingOpener();
    EXPECT_TRUE(nothingHappens([&] { return !toastTexts().isEmpty(); }));
}
