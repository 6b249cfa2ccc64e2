/*
 * Tests the desktop helpers: the recorded engine folder, right-to-left detection, operating system
 * icons, host-to-address lookup, direct rules for built-in hosts, the libiconv install question
 * and the renewal link. The settings store fixture must be opened with open() before SharedStore
 * is read. IconvCheck lays out the library files in a temporary tree and counts open questions by
 * the dialog object name on the global context. Clicks drive each question, and settleUntil waits
 * for the dialog object to be destroyed. RenewLink records every URL sent to the published
 * launcher and builds a MainController on first lookup, whose dashboard each test replaces.
 */
#include "core/utils/desktop_utils.h"
#include "core/dependency_container.h"
#include "core/theme/app_fonts.h"
#include "data/datastores/app_service.h"
#include "env.h"
#include "logic/main_controller.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/files.h"
#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settings_store_fixture.h"
#include "support/settle.h"
#include "support/spin.h"
#include "support/standin_tools.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmorant;

// Adds nothing to the settings store fixture; tests that read SharedStore call open() first.
class DesktopUtilsTest : public velmorant::testing::SettingsStoreTest {};

TEST_F(DesktopUtilsTest, EngineFolderIsTheRecordedOneOnlyRuleSetFolderHasNoFallback)
{
    // With no integration path stored, getCurrentExeDir throws EngineFolderUnknown, and
    // getSingSrsPath still answers with the empty path plus a slash.
    open();
    EXPECT_THROW(getCurrentExeDir(), EngineFolderUnknown) << "never the current directory";
    EXPECT_EQ(getSingSrsPath(), QStringLiteral("/"));
    // After recording "/engines", getCurrentExeDir returns exactly that path and getSingSrsPath
    // returns "/engines/".
    SharedStore::setIntegrationPath(QStringLiteral("/engines"));
    EXPECT_EQ(getCurrentExeDir(), SharedStore::getIntegrationPath());
    EXPECT_EQ(getSingSrsPath(), SharedStore::getIntegrationPath() + QStringLiteral("/"));
}

TEST_F(DesktopUtilsTest, RightToLeftLanguages)
{
    open();
    // The store's starting language is not right-to-left, so the default answer is false.
    EXPECT_FALSE(isLanguageRTL());
    for (const char *language : {"fa", "ar"}) {
        // runTask drives the setter's coroutine to its end, so the store holds the new language
        // before isLanguageRTL reads it.
        velmorant::testing::runTask(SharedStore::setLanguage(QString::fromLatin1(language)));
        EXPECT_TRUE(isLanguageRTL()) << language;
    }
    // Setting a left-to-right language afterwards turns the answer back to false, so the value is
    // read at each call and not cached.
    velmorant::testing::runTask(SharedStore::setLanguage(QStringLiteral("tr")));
    EXPECT_FALSE(isLanguageRTL());
}

TEST(DesktopUtils, OperatingSystemIconByFirstMatchingWord)
{
    // Each case pairs an optional device name and system name with the icon file stem expected
    // from getOSImage.
    const struct {
        std::optional<QString> name;
        std::optional<QString> system;
        const char *icon;
    } cases[] = {
        {QStringLiteral("MacBook Pro"), QStringLiteral("macOS 14"), "macos"},
        {QStringLiteral("iPad"), QStringLiteral("iPadOS"), "android"},
        {QStringLiteral("My iPhone"), QStringLiteral("iOS 17"), "ios"},
        {QStringLiteral("Linux box"), QStringLiteral("Windows 11"), "linux"},
        {QStringLiteral("Office PC"), QStringLiteral("Windows 11"), "windows"},
        {std::nullopt, std::nullopt, "android"},
    };
    // The expected path is assets/images/<stem>.png. For example, "Office PC" with "Windows 11"
    // gives assets/images/windows.png. The iPad row and the row with both values absent both
    // expect android.
    for (const auto &c : cases)
        EXPECT_EQ(getOSImage(c.name, c.system), QStringLiteral("assets/images/%1.png").arg(QLatin1String(c.icon)));
}

TEST(DesktopUtils, AddressOfAHost)
{
    using velmorant::testing::runTask;
    // Builds a resolver that ignores the host name it is given and returns a QHostInfo with the
    // chosen error and address list. It is passed to getIpFromHost in place of the system lookup.
    const auto answer = [](QHostInfo::HostInfoError error, QList<QHostAddress> addresses) {
        return [=](QString) -> QCoro::Task<QHostInfo> {
            QHostInfo info;
            info.setError(error);
            info.setAddresses(addresses);
            co_return info;
        };
    };
    // With two addresses the result is the first one in the list, here the IPv4 one; the IPv6
    // address is not used.
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("two.example"),
                                    answer(QHostInfo::NoError, {QHostAddress(QStringLiteral("192.0.2.7")),
                                                                QHostAddress(QStringLiteral("2001:db8::1"))}))),
              QStringLiteral("192.0.2.7"));
    // A lookup error and a successful lookup with no addresses both yield a null QString rather
    // than throwing.
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("none.example"), answer(QHostInfo::HostNotFound, {}))), QString());
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("empty.example"), answer(QHostInfo::NoError, {}))), QString());
    // The system lookup, on a literal address (no name service involved).
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("127.0.0.1"))), QStringLiteral("127.0.0.1"));
}

TEST(DesktopUtils, DirectRulesForTheBuiltInHosts)
{
    // prepareAppDomainForGeoSitesDomainRule yields one JSON rule per BASE_URLS entry, in the same
    // order.
    const QStringList rules = prepareAppDomainForGeoSitesDomainRule();
    ASSERT_EQ(rules.size(), static_cast<qsizetype>(AppEnvironments::BASE_URLS().size()));
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // Each rule names the entry's domain with direct true and block false; the text must match
        // exactly, key order included.
        EXPECT_EQ(rules[i], QStringLiteral(R"({"domain":"%1","direct":true,"block":false})")
                                .arg(AppEnvironments::BASE_URLS()[static_cast<std::size_t>(i)].domain));
    }
    // isNullOrEmpty does no trimming: absent and null strings count as empty, and a single space
    // does not.
    EXPECT_FALSE(isDebugApi());
    EXPECT_TRUE(StringsExs::isNullOrEmpty(std::nullopt));
    EXPECT_TRUE(StringsExs::isNullOrEmpty(QString()));
    EXPECT_FALSE(StringsExs::isNullOrEmpty(QStringLiteral(" ")));
}

namespace {

using velmorant::testing::presented;
using velmorant::testing::writeFile;

} // namespace

// Each test gets a fresh temporary tree holding the system library path, the copy under home
// Applications, the bundle asset and the bundle executable. The tree is removed when the
// QTemporaryDir member is destroyed.
class IconvCheck : public velmorant::testing::ShownRootViewTest {
protected:
    void SetUp() override
    {
        ShownRootViewTest::SetUp();
        paths.systemLibrary = work.path() + QStringLiteral("/system/libiconv.2.dylib");
        paths.shippedCopy = work.path() + QStringLiteral("/home/Applications/velmorant/libiconv.2.dylib");
        paths.bundledAsset = work.path() + QStringLiteral("/bundle/libiconv.2.dylib");
        paths.appExecutable = work.path() + QStringLiteral("/bundle/Velmorant");
        // Recording work/engines as the integration path places the engine folder copy at
        // work/engines/libiconv.2.dylib.
        prefs->setString(QStringLiteral("integrationPathKey"), work.path() + QStringLiteral("/engines"));
    }

    // Returns every open confirmation question; the list size is the number of questions currently
    // shown.
    QList<Layer *> dialogs() const
    {
        return AppState::globalContext()->findChildren<Layer *>(QStringLiteral("ConfirmationDialog"));
    }

    QTemporaryDir work;
    IconvPaths paths;
};

TEST_F(IconvCheck, AnInstalledLibraryRemovesTheEngineFolderCopyAndAsksNothing)
{
    // An existing system library marks the library as installed.
    writeFile(paths.systemLibrary, "installed");
    const QString leftover = work.path() + QStringLiteral("/engines/libiconv.2.dylib");
    writeFile(leftover, "copy");
    // With the library installed, the check deletes the engine folder copy, keeps the system file
    // and opens no question.
    handleCheckIconv(paths);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(paths.systemLibrary));
    EXPECT_TRUE(dialogs().isEmpty());
    // A second check with no copy left also shows nothing.
    handleCheckIconv(paths); // nothing left to remove
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(IconvCheck, AMissingLibraryAsksAtEachCheckAndTheConfirmationInstalls)
{
    // tools records each call made to the external tools and what osascript received on standard
    // input.
    velmorant::testing::StandinTools tools;
    writeFile(paths.bundledAsset, "the shipped library");
    writeFile(paths.shippedCopy, "the shipped library");
    const QString leftover = work.path() + QStringLiteral("/engines/libiconv.2.dylib");
    writeFile(leftover, "copy");

    // No system library exists here, so the check opens exactly one question, and its texts are
    // checked below.
    handleCheckIconv(paths);
    ASSERT_EQ(dialogs().size(), 1);
    QPointer<Layer> asked = dialogs().front();
    auto *message = asked->findChild<QLabel *>(QStringLiteral("message"));
    EXPECT_EQ(message->text(), Localization::tr(QStringLiteral("iconvIntegrationDes")));
    // The shown text must be a translation, not the bare key, which guards against a missing
    // localization entry.
    EXPECT_NE(message->text(), QStringLiteral("iconvIntegrationDes"));
    EXPECT_EQ(message->font().pointSizeF(), AppFonts::s15());
    auto *confirm = asked->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    EXPECT_EQ(confirm->text(), Localization::toUpper(Localization::tr(QStringLiteral("submit"))));
    // The engine folder copy stays, because only an installed system library causes its removal.
    EXPECT_TRUE(QFile::exists(leftover)) << "only an installed library makes the copy redundant";

    // Refusing changes nothing; the next check asks again.
    QTest::mouseClick(asked->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // The QPointer turns null only once the dialog object is deleted, so this waits for
    // destruction, not just hiding.
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return asked.isNull(); }));
    EXPECT_TRUE(tools.callsOf(QStringLiteral("osascript")).empty());
    // A declined question does not suppress the next check, which asks again with a new dialog.
    handleCheckIconv(paths);
    ASSERT_EQ(dialogs().size(), 1);
    asked = dialogs().front();
    confirm = asked->findChild<QPushButton *>(QStringLiteral("confirmButton"));

    QTest::mouseClick(confirm, Qt::LeftButton);
    const QString received = tools.stateDir() + QStringLiteral("/osascript.stdin");
    // Polls until the tool has written out what it received, which shows the confirm click
    // launched the installer.
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return QFile::exists(received); }));
    // The installer receives exactly the text of iconvInstallScript(paths), and it runs once.
    EXPECT_EQ(QString::fromUtf8(velmorant::testing::fileContent(received)), iconvInstallScript(paths).value());
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
    EXPECT_TRUE(asked->isVisible()) << "the dialog stays while the installer runs";

    // Installed meanwhile: confirming again only closes the dialog.
    writeFile(paths.systemLibrary, "installed");
    // When the library is already present at the second confirm, the dialog closes and the tool
    // call count stays at one.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(velmorant::testing::settleUntil([&] { return asked.isNull(); }));
    EXPECT_EQ(tools.callsOf(QStringLiteral("osascript")).size(), 1u);
}

// SUBMIT on a question whose install cannot run: the question goes and the
// user hears why, instead of a button that does nothing.
TEST_F(IconvCheck, AnInstallThatCannotRunEndsTheQuestionWithAToast)
{
    velmorant::testing::StandinTools tools;
    // The virtual clock keeps toasts from expiring, so the list can be read after the click.
    velmorant::testing::VirtualClock toastClock; // the toasts stay until looked at
    ToastLayer::setClock(&toastClock);
    // Restores the real clock when the test ends, so later tests do not share this clock.
    const auto realClock = qScopeGuard([] { ToastLayer::setClock(nullptr); });
    QTemporaryDir emptyToolFolder;
    // Three reasons the install cannot run. The bundle copy is missing, the bundle and shipped
    // copies differ, or no osascript is found in the tool folder.
    const struct {
        const char *name;
        QByteArray bundled; // empty: the bundle holds no copy
        QByteArray shipped;
        bool noTool;
    } cases[] = {
        {"the bundled copy is missing", {}, "the shipped library", false},
        {"the copies differ", "the shipped library", "another library", false},
        {"the scripting tool is missing", "the shipped library", "the shipped library", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first and only rewritten when the bytes are non-empty, so an empty
        // bundled entry means no file.
        QFile::remove(paths.bundledAsset);
        if (!c.bundled.isEmpty())
            writeFile(paths.bundledAsset, c.bundled);
        writeFile(paths.shippedCopy, c.shipped);
        // Saves the tool folder setting. An empty folder is swapped in only for the missing-tool
        // case and put back right after the click.
        const QByteArray toolFolder = qgetenv("VELMORANT_TOOL_DIR");
        if (c.noTool)
            qputenv("VELMORANT_TOOL_DIR", emptyToolFolder.path().toLocal8Bit());
        // Toasts accumulate across cases, so the count taken here lets the check demand exactly
        // one new toast.
        const std::size_t toastsBefore = ToastLayer::global()->toasts().size();

        handleCheckIconv(paths);
        ASSERT_EQ(dialogs().size(), 1);
        const QPointer<Layer> asked = dialogs().front();
        QTest::mouseClick(asked->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        qputenv("VELMORANT_TOOL_DIR", toolFolder);
        // Confirming an install that cannot run closes the question, adds one
        // iconvInstallUnavailable toast and never calls osascript.
        EXPECT_TRUE(velmorant::testing::settleUntil([&] { return asked.isNull(); })) << "the question stayed";
        ASSERT_EQ(ToastLayer::global()->toasts().size(), toastsBefore + 1);
        EXPECT_EQ(ToastLayer::global()->toasts().back()->text(),
                  Localization::tr(QStringLiteral("iconvInstallUnavailable")));
        EXPECT_TRUE(tools.callsOf(QStringLiteral("osascript")).empty());
    }
}

// However often connections start, one question per run; a run that ends
// with the library installed asks nothing.
TEST_F(IconvCheck, TheQuestionComesOncePerRun)
{
    // Each IconvQuestion stands for one program run. askOnce shows the question at most once per
    // object, even after a decline.
    IconvQuestion run(paths);
    run.askOnce();
    ASSERT_EQ(dialogs().size(), 1);
    const QPointer<Layer> asked = dialogs().front();
    QTest::mouseClick(asked->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return asked.isNull(); }));
    run.askOnce();
    run.askOnce();
    EXPECT_TRUE(dialogs().isEmpty()) << "declined once: not asked again in this run";

    // A new object asks again, while an object created after the library is installed asks
    // nothing.
    IconvQuestion nextRun(paths);
    nextRun.askOnce();
    EXPECT_EQ(dialogs().size(), 1) << "the next start of the program asks again";
    // closeDialog dismisses the open question as a decline.
    AppDialogs::closeDialog();
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return dialogs().isEmpty(); }));
    writeFile(paths.systemLibrary, "installed");
    IconvQuestion installedRun(paths);
    installedRun.askOnce();
    EXPECT_TRUE(dialogs().isEmpty());
}

// Once the installer finds that this copy of the program cannot install the
// library, the question stays away, in this run and the next, until a
// shipped file changes; a question only declined comes back at the next run.
TEST_F(IconvCheck, ACopyThatCannotInstallIsAskedOnceUntilItsFilesChange)
{
    velmorant::testing::StandinTools tools;
    velmorant::testing::VirtualClock toastClock;
    ToastLayer::setClock(&toastClock);
    const auto realClock = qScopeGuard([] { ToastLayer::setClock(nullptr); });
    // The bundle and shipped copies differ, so every confirm here ends with the unavailable toast.
    writeFile(paths.bundledAsset, "the shipped library");
    writeFile(paths.shippedCopy, "another library");
    // Confirms the single open question, waits for it to close and checks that the last toast is
    // the unavailable message.
    const auto confirmFirstQuestion = [&] {
        ASSERT_EQ(dialogs().size(), 1);
        const QPointer<Layer> asked = dialogs().front();
        QTest::mouseClick(asked->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        ASSERT_TRUE(velmorant::testing::settleUntil([&] { return asked.isNull(); }));
        EXPECT_EQ(ToastLayer::global()->toasts().back()->text(),
                  Localization::tr(QStringLiteral("iconvInstallUnavailable")));
    };

    IconvQuestion firstRun(paths);
    firstRun.askOnce();
    confirmFirstQuestion();
    // After such a confirm, iconvUnavailableForCopy holds iconvCopyFingerprint for the current
    // files. Both a new run and handleCheckIconv then stay silent.
    ASSERT_TRUE(velmorant::testing::spinUntil([&] {
        return stored(QStringLiteral("iconvUnavailableForCopy")) == iconvCopyFingerprint(paths);
    })) << "the answer reaches the settings file";

    IconvQuestion nextRun(paths);
    nextRun.askOnce();
    EXPECT_TRUE(dialogs().isEmpty()) << "the next start of the program does not ask";
    handleCheckIconv(paths);
    EXPECT_TRUE(dialogs().isEmpty()) << "nor does the check after the administrator password";

    // Member pointers pick which file to rewrite. A change to either the bundle asset or the
    // shipped copy gives a new fingerprint, so the question returns once and is confirmed again.
    for (const auto &[changed, text] : {std::pair{&IconvPaths::bundledAsset, "the next version's library"},
                                        std::pair{&IconvPaths::shippedCopy, "a newly unpacked library"}}) {
        writeFile(paths.*changed, text);
        IconvQuestion updatedRun(paths);
        updatedRun.askOnce();
        confirmFirstQuestion();
    }
    // No confirm in this test reaches osascript, since the copies never match.
    EXPECT_TRUE(tools.callsOf(QStringLiteral("osascript")).empty());

    // Declined, not answered: asked again at the next run.
    writeFile(paths.bundledAsset, "yet another library");
    IconvQuestion declinedRun(paths);
    declinedRun.askOnce();
    ASSERT_EQ(dialogs().size(), 1);
    AppDialogs::closeDialog();
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return dialogs().isEmpty(); }));
    IconvQuestion afterDecline(paths);
    afterDecline.askOnce();
    EXPECT_EQ(dialogs().size(), 1);
    AppDialogs::closeDialog();
    ASSERT_TRUE(velmorant::testing::settleUntil([&] { return dialogs().isEmpty(); }));
}

class RenewLink : public velmorant::testing::SettingsStoreTest {
protected:
    // The launcher is published so every URL opened goes into launcher->opened. MainController is
    // registered lazily and built on the first find.
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        messenger.publishService(launcher);
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
    }

    // A dashboard whose app data holds these name/value entries.
    void dashboard(std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> entries)
    {
        // An absent entries list leaves appData unset. Otherwise each pair becomes an AppData with
        // an empty third field, and the reply replaces the controller's dashboard.
        Data data;
        if (entries) {
            data.appData.emplace();
            for (const auto &[name, value] : *entries)
                data.appData->push_back(AppData{name, value, std::nullopt});
        }
        auto &controller = DependencyContainer::find<MainController>();
        LoginRp reply;
        reply.data = data;
        velmorant::testing::ControllerState::setDashboard(controller, std::move(reply));
    }

    std::shared_ptr<velmorant::testing::FakeUrlLauncher> launcher =
        std::make_shared<velmorant::testing::FakeUrlLauncher>();
};

TEST_F(RenewLink, OpensTheRenewalEntryOfTheCurrentDashboard)
{
    // Only the entry named exactly "Account renewal" is used, and other entries are ignored.
    dashboard({{{"Support", "https://support.example/"}, {"Account renewal", "https://shop.example/renew?u=7"}}});
    EXPECT_TRUE(isRenewLinkExist());
    openRenewLink();
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/renew?u=7"))});

    // A later dashboard replaces the address.
    dashboard({{{"Account renewal", "http://shop.example/r"}}});
    openRenewLink();
    ASSERT_EQ(launcher->opened.size(), 2);
    EXPECT_EQ(launcher->opened.back(), QUrl(QStringLiteral("http://shop.example/r")));
}

// The link has one answer: a second provider is refused, and the composition
// root's keeps answering.
TEST_F(RenewLink, ASecondProviderIsRefusedAndTheRootsKeepsAnswering)
{
    dashboard({{{"Account renewal", "https://shop.example/renew"}}});
    // setRenewLinkProvider throws std::logic_error once a provider is set, and the existing
    // provider keeps answering.
    EXPECT_THROW(setRenewLinkProvider([] { return std::optional<QString>(QStringLiteral("https://elsewhere.example/")); }),
                 std::logic_error);
    openRenewLink();
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/renew"))});
}

TEST_F(RenewLink, LocalScriptOrMalformedAddressesAndMissingEntriesOpenNothing)
{
    using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // The first five cases find no link: an empty value, a missing value, a name in different
    // case, no entries and no app data. The last four find a link whose address is not opened.
    const struct {
        std::optional<Entries> appData;
        bool exists;
    } cases[] = {
        {Entries{{"Account renewal", ""}}, false},
        {Entries{{"Account renewal", std::nullopt}}, false},
        {Entries{{"account renewal", "https://shop.example/"}}, false},
        {Entries{}, false},
        {std::nullopt, false},
        {Entries{{"Account renewal", "file:///etc/passwd"}}, true},
        {Entries{{"Account renewal", "javascript:alert(1)"}}, true},
        {Entries{{"Account renewal", "smb://host/share"}}, true},
        {Entries{{"Account renewal", "https://"}}, true},
    };
    for (const auto &c : cases) {
        dashboard(c.appData);
        EXPECT_EQ(isRenewLinkExist(), c.exists);
        // Called on every case, so the single check below shows that no case opened anything.
        openRenewLink();
    }
    EXPECT_TRUE(launcher->opened.isEmpty());
}

TEST_F(RenewLink, NothingBeforeTheFirstDashboard)
{
    // Without a dashboard, and after reset removes the controller, the link does not exist and
    // opening it does nothing and does not throw.
    EXPECT_FALSE(isRenewLinkExist()) << "a controller without a dashboard";
    openRenewLink();
    DependencyContainer::reset();
    EXPECT_FALSE(isRenewLinkExist()) << "no controller";
    openRenewLink();
    EXPECT_TRUE(launcher->opened.isEmpty());
}
