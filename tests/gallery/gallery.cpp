// Every route, dialog, sheet and popup of the signed-in program in each
// interface language, saved as pictures beside an index page. A picture that
// shows nothing, a missing translation or a missing glyph fails its shot;
// labels that cut their text are listed on the page as notes.
#include "gallery_checks.h"
#include "gallery_index.h"

#include "composition/app.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/utils/open_link.h"
#include "core/widgets/cached_network_svg_image.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/fast_connect/fast_connect_screen.h"
#include "ui/screens/home/account_plan_information.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/navigation_drawer.h"
#include "ui/widgets/app_bottom_sheets.h"
#include "ui/widgets/app_card.h"
#include "core/utils/detached_task.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/custom_popup_menu.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/fake_platform_services.h"
#include "support/presented.h"
#include "support/screen_fixture.h"
#include "support/screen_test_fixture.h"
#include "support/test_key_material.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::ControllerState;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// The client API prefix. signIn joins it with "/dashboard" so the fake service answers the
// dashboard request at that path.
const QString kApi = QStringLiteral("/v2.0/client");

// The inbox served at /notifications: two unread entries and one read, so the list shows both
// states. The "message" shot parses this same text again and opens its first entry, so editing n1
// also changes that picture.
const QByteArray kInbox = R"json({"notifications": [
  {"id": "n1", "title": "Your plan was renewed", "body": "Gold runs for 30 more days. Thank you for staying with us.",
   "created_at": "2024-03-05T09:05:00", "is_read": false},
  {"id": "n2", "title": "Maintenance tonight", "body": "Frankfurt 2 pauses for ten minutes after midnight.",
   "created_at": "2024-03-04T18:40:00", "is_read": false},
  {"id": "n3", "title": "Welcome", "body": "Glad to have you.", "created_at": "2024-02-01T08:00:00", "is_read": true}]})json";

// Each test signs in against fake services in SetUp, then calls shoot once per picture with a
// lambda that stages the screen. One virtual clock is shared by the toast layer, the popup menu
// and both controllers. backdropFaults is filled by the backdrop watcher and read back by shoot.
class Gallery : public velmorant::testing::ScreenTest {
protected:
    void SetUp() override
    {
        // Runs first so the base fixture is ready before services are published and controllers
        // are registered.
        ScreenTest::SetUp();
        // ASSERT_TRUE returns from SetUp on failure, and googletest then skips the test body, so
        // no picture is taken without the program's font files.
        ASSERT_TRUE(AppFonts::loadFontFiles());
        // The fake launcher, tray and window control are published so the program's calls reach
        // them. AccountPages flips the launcher's opens flag to stage a link the system refuses.
        messenger.publishService(launcher);
        messenger.publishService(tray);
        messenger.publishService(window);
        // Every network SVG icon gets the same test bytes, so no fetch happens and each icon draws
        // alike. TearDown sets the source back to nullptr.
        CachedNetworkSVGImage::imageFileSource() = [](QString) -> QCoro::Task<QByteArray> {
            co_return velmorant::testing::testIconSvg();
        };
        // Toasts and the popup menu read the virtual clock. shoot can then end toasts by advancing
        // it 10 seconds, and the plans popup shot can move past CustomPopupMenu::kBlockMs.
        // TearDown restores the system clock.
        ToastLayer::setClock(&clock);
        CustomPopupMenu::clock() = &clock;
        // A blurred backdrop keeps what the page showed: its scroll bars are checked as it is taken.
        backdropWatcher() = [this](QWidget *page) {
            // Each fault gets a "backdrop: " prefix. shoot clears the list before staging each
            // language and merges it with the layout faults of the grab.
            for (const QString &fault : gallery::unstyledScrollBars(page))
                backdropFaults << QStringLiteral("backdrop: ") + fault;
        };
        // lazyPut only stores the factory; the controller is built on the first find, which is
        // main() inside signIn. Both clock seams point at the virtual clock, so timed retries
        // follow clock.advance rather than real time.
        DependencyContainer::lazyPut<MainController>([this] {
            auto made = presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
            made->setSeams({.clock = &clock, .retryClock = &clock});
            return made;
        });
        // Both notification timings are 5 seconds on the virtual clock, so they run only when the
        // fixture advances it.
        DependencyContainer::lazyPut<NotificationController>([this] {
            return presented<NotificationController>(
                NotificationRepository(std::make_shared<AppService>()),
                NotificationTimings{std::chrono::seconds(5), std::chrono::seconds(5), &clock});
        });
        // Built on first use by settings(), for example when Settings adds domain rules.
        DependencyContainer::lazyPut<SettingsController>([] { return presented<SettingsController>(); });
        // The LogController's predicate always returns true.
        DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>([] { return true; }); });
        // Fixes the version string the program reads, so pictures that show it do not depend on
        // the build.
        appVersion() = QStringLiteral("2.4.0");
        homeFirstFrameDone() = true; // no update check from the home screen
        // Canned replies for the inbox fetch and for marking a notification read. Opening a
        // message never meets an unanswered request.
        replyAt(QStringLiteral("/notifications"), 200, kInbox);
        replyAt(QStringLiteral("/mark-notification-as-read"), 200, R"({"message": "ok"})");
        // The program's window cannot be resized: what does not fit is cut.
        view->setFixedSize(400, 760);
        // signIn must come first: it builds MainController and selects the server. The inbox is
        // then fetched once, so the notifications pages already have their three entries.
        signIn();
        runTask(inbox().getNotification());
    }
    // Undoes every global that SetUp or a shot changed before the base fixture tears the view
    // down. No open layer, snack-bar overlay, image source, watcher or clock pointer outlives the
    // test.
    void TearDown() override
    {
        // Closes whatever the last stage left open.
        shell()->dialogHost()->closeAll();
        AppSnackBar::dismissLoading();
        CachedNetworkSVGImage::imageFileSource() = nullptr;
        backdropWatcher() = nullptr;
        CustomPopupMenu::clock() = &PollClock::system();
        ToastLayer::setClock(nullptr);
        // shoot leaves the last language of its loop selected. The locale goes back to English so
        // the next test starts from the same state.
        Localization::setLocale(languageEn);
        ScreenTest::TearDown();
    }

    // Lookups into the container. The first call runs the matching factory registered in SetUp.
    static MainController &main() { return DependencyContainer::find<MainController>(); }
    static SettingsController &settings() { return DependencyContainer::find<SettingsController>(); }
    static NotificationController &inbox() { return DependencyContainer::find<NotificationController>(); }

    // The dashboard of tests/gallery/dashboard.json, served encrypted and
    // applied as after a sign-in; Frankfurt 1 selected.
    void signIn()
    {
        // The path is built from VELMORANT_SOURCE_DIR, so the test finds the file whatever its
        // working directory is.
        QFile file(QStringLiteral(VELMORANT_SOURCE_DIR "/tests/gallery/dashboard.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The fake service gets the plain dashboard text together with the test settings key and
        // IV. It serves the payload encrypted, and the controller can read it with the same test
        // material.
        service.setPayloadReply(kApi + QStringLiteral("/dashboard"), file.readAll(),
                                velmorant::testing::TestKeys::settingsKey().toUtf8(),
                                velmorant::testing::TestKeys::settingsIv().toUtf8());
        // Forces a fetch even if data is cached. It stays on the current route and shows no
        // success toast, so no toast leaks into the first picture.
        FetchDataOptions refresh;
        refresh.forceFetch = true;
        refresh.navigate = false;
        refresh.showToastSuccess = false;
        runTask(main().fetchData(refresh));
        // Waits for the dashboard to be applied; a timeout fails SetUp and skips the test.
        ASSERT_TRUE(settleUntil([] { return main().dashboardStatus() == ReqStatus::SUCCESS; }));
        // Takes the first service group and its first country's first server. The dashboard file
        // must have at least one of each. The Home test's OpenConnect shot uses back(), so the
        // last group must be an OpenConnect one.
        const Protocols &xray = main().loginRp()->data->services->front();
        main().setProtocol(xray);
        main().setVpnService(xray.countries->front().servers->front());
        SharedStore::setAppName(QStringLiteral("Velmorant"));
        // 3725 seconds is 1 hour, 2 minutes and 5 seconds. Every connected picture shows that
        // fixed elapsed time instead of a live one.
        ControllerState::setConnectionTime(main(), MainController::formatElapsed(3725));
    }

    // Opens the route as the only page and waits until it is shown.
    QWidget *only(const QString &route)
    {
        // Closes layers first so a dialog or sheet from the previous stage does not cover the new
        // route.
        shell()->dialogHost()->closeAll();
        // Clears the stack, so the route has nothing to go back to.
        Navigator::instance().pushNamedAndRemoveAll(route);
        // A timeout is only an EXPECT failure carrying the route name. The stage goes on and the
        // picture is still taken.
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == route && shell()->shownScreen()->isVisible(); }))
            << route.toStdString();
        // One more settle after the screen turns visible lets its layout and animations finish
        // before the caller acts on it.
        settle();
        return shell()->shownScreen();
    }
    // Opens the route over the home screen, as the user reaches it.
    QWidget *overHome(const QString &route)
    {
        // Home is made the only page first, and openRoute then pushes the route on top, the way a
        // user reaches it.
        only(QStringLiteral("/HOME_ROUTE"));
        return openRoute(route);
    }
    // Waits until the top layer has the given objectName. settleUntil's result is ignored, and the
    // EXPECT after it reports a mismatch. The top layer is returned either way, or null if none is
    // open.
    static Layer *layerNamed(const QString &name)
    {
        settleUntil([&] {
            return shell()->dialogHost()->topLayer() && shell()->dialogHost()->topLayer()->objectName() == name;
        });
        Layer *top = shell()->dialogHost()->topLayer();
        EXPECT_TRUE(top && top->objectName() == name) << name.toStdString();
        return top;
    }
    // A null point means the widget's centre. Because QPoint(0, 0) is null, a request for the
    // top-left corner also clicks the centre. ASSERT_NE returns from click on null, so callers can
    // pass an unchecked child straight in.
    static void click(QWidget *widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        settle();
    }
    // A null owner gives null without searching. A missing child records a failure naming it and
    // returns null, which click then rejects.
    template <class Widget = QWidget>
    static Widget *child(QWidget *owner, const char *name)
    {
        auto *found = owner ? owner->findChild<Widget *>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // expired defaults to false, so every call also clears the expired flag unless asked. changed
    // is emitted by hand so the screens redraw with the values set behind the controller's back.
    void status(ReqStatus value, bool expired = false)
    {
        ControllerState::setVpnStatus(main(), value);
        ControllerState::setPlanExpired(main(), expired);
        Q_EMIT main().changed();
        settle();
    }

    // Stages the shot in each language at each window height the program
    // picks (the full height, and a 768-pixel screen's), saves and checks it.
    void shoot(const gallery::Shot &shot, const std::function<void()> &stage)
    {
        // One record per window height. atHeight tags the shot with the height, so each height
        // gets its own pictures and notes.
        for (const int height : gallery::windowHeights()) {
            gallery::ShotRecord record{gallery::atHeight(shot, height), {}};
            // The view is resized before the languages run, so every language of this height is
            // grabbed at the same size.
            view->setFixedSize(400, height);
            settle();
            for (const LanguageLocale &locale : gallery::languages()) {
                SCOPED_TRACE(record.shot.name.toStdString() + " " + locale.languageCode.toStdString());
                QStringList missing;
                // lookout is the connection's context. Disconnecting by it before the checks stops
                // later missing-key signals from landing in this language's list.
                QObject lookout;
                QObject::connect(Localization::notifier(), &LocalizationNotifier::missingKey, &lookout,
                                 [&missing](const QString &key) { missing << key; });
                // The locale is set before staging, so the stage builds its widgets in that
                // language. Keys missed both while switching and while staging are caught.
                Localization::setLocale(locale);
                settle();
                // Cleared here so only faults found while this stage was drawn are reported.
                backdropFaults.clear();
                stage();
                settle();
                // A last event pass before the grab.
                QCoreApplication::processEvents();
                const QImage image = view->grab().toImage();
                QObject::disconnect(Localization::notifier(), nullptr, &lookout, nullptr);
                // The same key can be missed many times while drawing; each key is reported once.
                missing.removeDuplicates();
                const QString file = gallery::pictureFile(record.shot.name, locale.languageCode);
                // showsSomething compares the grab with the view size. A blank picture fails the
                // shot, but it is still saved below.
                EXPECT_TRUE(gallery::showsSomething(image, view->size())) << "an empty picture";
                // Saved whatever the other checks find, so a failing picture can still be seen on
                // the index page.
                EXPECT_TRUE(image.save(gallery::outputFolder().filePath(file))) << file.toStdString();
                EXPECT_TRUE(missing.isEmpty())
                    << "keys without a translation: " << missing.join(QStringLiteral(", ")).toStdString();
                const QStringList boxes = gallery::textsWithMissingGlyphs(view.get());
                EXPECT_TRUE(boxes.isEmpty())
                    << "texts drawn with missing-glyph boxes: " << boxes.join(QStringLiteral(" | ")).toStdString();
                // Layout and backdrop faults are merged and deduplicated. They fail the shot and
                // are kept as the notes for this language.
                QStringList faults = gallery::layoutFaults(view.get()) + backdropFaults;
                faults.removeDuplicates();
                EXPECT_TRUE(faults.isEmpty())
                    << file.toStdString() << ": " << faults.join(QStringLiteral(" | ")).toStdString();
                record.notes[locale.languageCode] = faults;
                // Whatever the shot opened goes before the next language; toasts end with their time.
                shell()->dialogHost()->closeAll();
                AppSnackBar::dismissLoading();
                // Ten virtual seconds pass between languages, so a toast from this stage has ended
                // before the next one is staged.
                clock.advance(std::chrono::seconds(10));
                settle();
            }
            // Written once all languages of this height are done.
            gallery::record(record);
        }
        // Back to the first height, the full one, for whatever the test does after this shot.
        view->setFixedSize(400, gallery::windowHeights().front());
        settle();
    }

    std::shared_ptr<velmorant::testing::FakeUrlLauncher> launcher =
        std::make_shared<velmorant::testing::FakeUrlLauncher>();
    std::shared_ptr<velmorant::testing::FakeTray> tray = std::make_shared<velmorant::testing::FakeTray>();
    std::shared_ptr<velmorant::testing::FakeWindowControl> window =
        std::make_shared<velmorant::testing::FakeWindowControl>();
    // The only clock these tests advance; SetUp hands it to the controllers, toasts and popup
    // menu.
    velmorant::testing::VirtualClock clock;
    // Filled by the backdrop watcher while a stage runs and cleared by shoot before each stage.
    QStringList backdropFaults;
};

// ---- The routes.

TEST_F(Gallery, StartAndSignIn)
{
    // Set before the start screen is shot.
    SharedStore::setAppDescription(QStringLiteral("Fast and calm"));
    // Routes shown on their own, with no home screen under them.
    shoot({"start", "Start screen"}, [&] { only(QStringLiteral("/")); });
    shoot({"sign_in", "Sign in"}, [&] { only(QStringLiteral("/SIGN_IN_ROUTE")); });
    shoot({"sign_in_qr", "Sign in with a QR code"}, [&] { only(QStringLiteral("/SIGN_IN_ROUTE_QR")); });
    shoot({"scanner", "QR scanner"}, [&] { only(QStringLiteral("/SCANNER_SCREEN_ROUTE")); });
}

// Each state is set after the route is shown, so the screen exists when changed is emitted. The
// server and protocol are changed for a few shots and restored before the drawer shots.
TEST_F(Gallery, Home)
{
    shoot({"home_off", "Home, disconnected"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::INITIAL);
    });
    shoot({"home_connecting", "Home, connecting"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::LOADING);
    });
    shoot({"home_connected", "Home, connected"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::SUCCESS);
    });
    shoot({"home_expired", "Home, plan expired"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::INITIAL, true);
    });
    // A name that takes two lines in the wider scripts, in every state.
    const VpnService usual = *main().selectedVpnService();
    VpnService longName = usual;
    // Long enough to need two lines in the wider scripts.
    longName.name = "Premium Frankfurt Streaming :ic_flash 24";
    main().setVpnService(longName);
    shoot({"home_long_name_expired", "Home, a long server name, plan expired"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::INITIAL, true);
    });
    shoot({"home_long_name_connected", "Home, a long server name, connected"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::SUCCESS);
    });
    shoot({"home_long_name_connecting", "Home, a long server name, connecting"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::LOADING);
    });
    // An OpenConnect server: two rows in the control panel, no DNS row.
    const Protocols usualGroup = *main().selectedProtocol();
    // The last service group of the dashboard file, taken as the OpenConnect one.
    const Protocols &openConnect = main().loginRp()->data->services->back();
    main().setProtocol(openConnect);
    main().setVpnService(openConnect.countries->front().servers->front());
    shoot({"home_openconnect", "Home, an OpenConnect server"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        status(ReqStatus::INITIAL);
    });
    // Restores group, server and status, so the drawer and popup shots show the usual disconnected
    // home screen.
    main().setProtocol(usualGroup);
    main().setVpnService(usual);
    status(ReqStatus::INITIAL);
    shoot({"home_drawer", "Drawer"}, [&] {
        auto *home = qobject_cast<HomeScreen *>(only(QStringLiteral("/HOME_ROUTE")));
        ASSERT_NE(home, nullptr);
        // The scaffold's leading button opens the drawer; the wait confirms it before the grab.
        click(home->scaffold()->leading());
        EXPECT_TRUE(settleUntil([&] { return home->scaffold()->isDrawerOpen(); }));
    });
    shoot({"home_plans_popup", "Plans popup"}, [&] {
        auto *home = qobject_cast<HomeScreen *>(only(QStringLiteral("/HOME_ROUTE")));
        ASSERT_NE(home, nullptr);
        // Moves the shared clock forward by CustomPopupMenu::kBlockMs before the click. The EXPECT
        // then checks that the menu did open.
        clock.advance(std::chrono::milliseconds(CustomPopupMenu::kBlockMs));
        click(home->planCard()->popup());
        EXPECT_TRUE(home->planCard()->popup()->menuIsShowing());
    });
    shoot({"sign_out_confirmation", "Sign-out confirmation (drawer)"}, [&] {
        auto *home = qobject_cast<HomeScreen *>(only(QStringLiteral("/HOME_ROUTE")));
        ASSERT_NE(home, nullptr);
        click(home->scaffold()->leading());
        EXPECT_TRUE(settleUntil([&] { return home->scaffold()->isDrawerOpen(); }));
        click(child(home->drawer(), "logoutEntry"));
        layerNamed(QStringLiteral("ConfirmationDialog"));
    });
    shoot({"change_protocol_confirmation", "Protocol change while connected"}, [&] {
        auto *home = qobject_cast<HomeScreen *>(only(QStringLiteral("/HOME_ROUTE")));
        ASSERT_NE(home, nullptr);
        // Set inside the stage, since the confirmation is only grabbed while connected. The status
        // is reset to INITIAL after the last shot.
        status(ReqStatus::SUCCESS);
        click(child(home, "protocolRow"));
        layerNamed(QStringLiteral("ConfirmationDialog"));
    });
    status(ReqStatus::INITIAL);
}

TEST_F(Gallery, ServersAndProtocols)
{
    shoot({"servers", "Server list"}, [&] { overHome(QStringLiteral("/NODE_SELECTION_ROUTE")); });
    shoot({"server_stats", "Server statistics dialog"}, [&] {
        QWidget *list = overHome(QStringLiteral("/NODE_SELECTION_ROUTE"));
        // A copy of the selected server with test values, shown only in the dialog and never
        // selected.
        VpnService server = *main().selectedVpnService();
        server.ipType = "Static";
        server.config.host.reset(); // the host in the server's address only, as the trial's service sends it
        server.address = "127.0.0.1";
        // Status texts in six languages, so the dialog shows a translated status.
        server.statusColorTranslations = Json{{"en", "Excellent"}, {"fa", "عالی"}, {"ar", "ممتاز"},
                                              {"tr", "Mükemmel"},  {"zh", "极好"}, {"es", "Excelente"}};
        server.isps = Json{{"MTN", true}, {"MCI", false}, {"RTL", true}};
        // A fixed delay of 57, so the dialog shows the same value in every language.
        ControllerState::setServerDelay(main(), 57);
        AppDialogs::showVpnServiceStatsDialog(
            list, main().getCountryName(&main().selectedProtocol()->countries->front()), QStringLiteral("de"), server);
        settle();
    });
    shoot({"protocols", "Protocols"}, [&] { overHome(QStringLiteral("/PROTOCOL_ROUTE")); });
    shoot({"fast_connect", "Fast connect, a network chosen"}, [&] {
        auto *screen = qobject_cast<FastConnectScreen *>(overHome(QStringLiteral("/FAST_CONNECT_ROUTE")));
        ASSERT_NE(screen, nullptr);
        // Picks the second row, so the fast connect screen must list at least two networks.
        click(screen->rows()[1]);
    });
    shoot({"fast_connect_progress", "Fast connect, searching"}, [&] {
        // Search state is set before the route opens: the second SIM ISP, 0.7 progress and no
        // networks left, so the page shows the searching view.
        ControllerState::setSearchProvider(main(), main().loginRp()->data->simIsps->at(1));
        ControllerState::setSearchProgress(main(), 0.7);
        ControllerState::clearSearchLeft(main());
        overHome(QStringLiteral("/FAST_CONNECT2_ROUTE"));
    });
}

TEST_F(Gallery, AccountPages)
{
    shoot({"plans", "Plans"}, [&] { overHome(QStringLiteral("/PLAN_ROUTE")); });
    shoot({"devices", "Devices"}, [&] {
        QWidget *page = overHome(QStringLiteral("/SETTINGS_ROUTE"));
        click(child(page, "devicesRow"));
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == QLatin1String("/DEVICES_SCREEN"); }));
    });
    shoot({"device_sign_out_confirmation", "Sign out every other device"}, [&] {
        QWidget *page = overHome(QStringLiteral("/SETTINGS_ROUTE"));
        click(child(page, "devicesRow"));
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == QLatin1String("/DEVICES_SCREEN"); }));
        // The ripple inside the card takes the click. If the card is missing, null goes to click
        // and the stage stops there.
        auto *box = child(shell()->shownScreen(), "logoutToOtherDevices");
        click(box ? box->findChild<AppCardRipple *>() : nullptr);
        layerNamed(QStringLiteral("ConfirmationDialog"));
    });
    // Builds the overflow from the signed-in user's devices with only 2 allowed and hands it to
    // the controller. Each stage calls it before the route opens, so every language sees the same
    // list.
    const auto overflow = [&] {
        OverflowDevices devices;
        devices.devices = *main().loginRp()->data->user->devices;
        devices.allowedDeviceCount = 2;
        main().openAccountDevices(devices);
    };
    shoot({"device_limit", "Device limit"}, [&] {
        overflow();
        only(QStringLiteral("/RESTRICT_DEVICES_SCREEN"));
    });
    shoot({"device_limit_menu", "Device limit, menu"}, [&] {
        overflow();
        click(child(only(QStringLiteral("/RESTRICT_DEVICES_SCREEN")), "more"));
        layerNamed(QStringLiteral("DeviceMenu"));
    });
    shoot({"change_password", "Change password"}, [&] { overHome(QStringLiteral("/CHANGE_PASSWORD_ROUTE")); });
    // One offer is shared by both update shots. Each stage sets isOptional and hands the offer
    // over again; it is cleared after them so later shots see no update.
    AppUpdateRp offer;
    offer.version = "2.5.0";
    offer.description = "Faster start/nNew servers in three countries/nFixes";
    offer.directUrl = "https://dl.example/velmorant-2.5.0.dmg";
    offer.storeUrl = "https://apps.example/velmorant";
    shoot({"update_optional", "Update offered"}, [&] {
        offer.isOptional = true;
        ControllerState::setUpdateOffer(main(), offer);
        only(QStringLiteral("/UPDATE_ROUTE"));
    });
    shoot({"update_required", "Update required"}, [&] {
        offer.isOptional = false;
        ControllerState::setUpdateOffer(main(), offer);
        only(QStringLiteral("/UPDATE_ROUTE"));
    });
    ControllerState::setUpdateOffer(main(), std::nullopt);
    shoot({"about", "About"}, [&] { overHome(QStringLiteral("/ABOUT_ROUTE")); });
    shoot({"about_link_not_opened", "About, a link the system did not open"}, [&] {
        QWidget *about = overHome(QStringLiteral("/ABOUT_ROUTE"));
        // The fake launcher reports failure only for this click and is restored at once, so the
        // shot shows what the page does with a link the system did not open.
        launcher->opens = false;
        QTest::mouseClick(about->findChild<QLabel *>(QStringLiteral("siteLink")), Qt::LeftButton);
        launcher->opens = true;
        settle();
    });
}

TEST_F(Gallery, NotificationsAndLog)
{
    shoot({"notifications", "Notifications"}, [&] {
        QWidget *page = overHome(QStringLiteral("/NOTIFICATIONS_ROUTE"));
        EXPECT_TRUE(settleUntil([&] { return inbox().fetchStatus() == ReqStatus::SUCCESS; }));
        settle();
        (void)page;
    });
    shoot({"message", "Message"}, [&] {
        // Parses the inbox text again and opens its first entry before the detail route is shown.
        inbox().openNotification(Notifications::fromJson(Json::parse(kInbox.toStdString())["notifications"][0]));
        overHome(QStringLiteral("/MESSAGES_DETAIL_ROUTE"));
    });
    shoot({"notice_sheet", "In-app notice"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        InAppNotification notice;
        notice.id = "i1";
        notice.title = "New servers in Finland";
        notice.body = "Helsinki is ready for you: choose it in the server list.";
        AppBottomSheets::showInAppNotifBottomSheet(notice);
        settle();
    });
    LogController &log = DependencyContainer::find<LogController>();
    // Forty log lines before the log route opens. Process numbers run from 1200 to 1239, and the
    // host's last number is i*6%250, for example 234 for i = 39.
    for (int i = 0; i < 40; ++i)
        log.emitVal(QStringLiteral("sing-box[%1] INFO outbound/vless: connection to 203.0.113.%2:443 established")
                        .arg(1200 + i)
                        .arg(i * 6 % 250));
    shoot({"log", "Log"}, [&] { overHome(QStringLiteral("/LOG")); });
}

TEST_F(Gallery, Settings)
{
    shoot({"settings", "Settings"}, [&] { overHome(QStringLiteral("/SETTINGS_ROUTE")); });
    shoot({"language_sheet", "Language sheet"}, [&] {
        click(child(overHome(QStringLiteral("/SETTINGS_ROUTE")), "languageRow"));
        layerNamed(QStringLiteral("ChangeLanguageBottomSheet"));
    });
    shoot({"adapter_sheet", "Interface adapter sheet"}, [&] {
        auto *row = child(overHome(QStringLiteral("/SETTINGS_ROUTE")), "adapterRow");
        // Press and release are sent separately, without click's settle between them; layerNamed
        // then waits for the sheet.
        QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
        QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());
        layerNamed(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody"));
    });
    shoot({"dns", "DNS"}, [&] { overHome(QStringLiteral("/DNS_SCREEN_ROUTE")); });
    // Three domain rules are added before the rules page is shot. Two are edited with different
    // flag pairs, and the third keeps its defaults.
    settings().addDomainDirect(QStringLiteral("bank.example.com"));
    settings().addDomainDirect(QStringLiteral("a-rather-long-subdomain.example.org"));
    settings().addDomainDirect(QStringLiteral("203.0.113.7"));
    settings().editDomainDirect({QStringLiteral("bank.example.com"), true, false});
    settings().editDomainDirect({QStringLiteral("203.0.113.7"), false, true});
    shoot({"domain_rules", "Domain rules"}, [&] { overHome(QStringLiteral("/DOMAIN_RULE_SET_ROUTE")); });
    shoot({"domain_rules_help", "Domain rules help"}, [&] {
        click(child(overHome(QStringLiteral("/DOMAIN_RULE_SET_ROUTE")), "helpButton"));
        layerNamed(QStringLiteral("KillSwitchBottomSheet"));
    });
    shoot({"domain_dialog", "Add a domain"}, [&] {
        QWidget *page = overHome(QStringLiteral("/DOMAIN_RULE_SET_ROUTE"));
        // The callback ignores what is entered; the dialog only needs to be open for the grab.
        AppDialogs::enterDomainDialog(page, [](std::optional<QString>) {});
        settle();
    });
    shoot({"kill_switch", "Kill switch"}, [&] { overHome(QStringLiteral("/KILL_SWITCH_ROUTE")); });
    shoot({"kill_switch_help", "Kill switch help"}, [&] {
        click(child(overHome(QStringLiteral("/KILL_SWITCH_ROUTE")), "helpButton"));
        layerNamed(QStringLiteral("KillSwitchBottomSheet"));
    });
    shoot({"per_app", "Per-app proxy"}, [&] { overHome(QStringLiteral("/PER_APP_RPOXY_ROUTE")); });
}

// ---- Dialogs, sheets and toasts the program opens by itself.

TEST_F(Gallery, PromptsAndToasts)
{
    shoot({"password_dialog", "Administrator password"}, [&] {
        only(QStringLiteral("/"));
        // Opened over the start screen; layerNamed waits for the dialog layer.
        AppDialogs::askPassDialog(session, [] {});
        layerNamed(QStringLiteral("PasswordDialog"));
    });
    shoot({"network_left_dialog", "Proxy and DNS left changed"}, [&] {
        only(QStringLiteral("/"));
        NetworkLeftovers left;
        left.proxies << QStringLiteral("127.0.0.1:10808");
        left.dnsServers << QStringLiteral("8.8.8.8");
        // The task from showNetworkLeftChanged runs detached so the stage does not wait for the
        // dialog's answer. layerNamed then waits for the dialog to be on top.
        startDetached(logUi(), AppDialogs::showNetworkLeftChanged(left), QStringLiteral("gallery"));
        layerNamed(QStringLiteral("NetworkLeftDialog"));
    });
    shoot({"phone_dialog", "Phone number"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        // Shown with no parent widget, over the home screen already open.
        AppDialogs::showPhone(nullptr, QStringLiteral("+98 21 5555 0101"));
        settle();
    });
    shoot({"retry_sheet", "Retry sheet"}, [&] {
        only(QStringLiteral("/"));
        AppBottomSheets::showRetryBottomSheet([] {});
        settle();
    });
    shoot({"toast_error", "Error toast"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        AppSnackBar::showError(Localization::tr(QStringLiteral("failedRefresh")));
        settle();
    });
    shoot({"toast_link_refused", "Error toast of a refused link"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        // A local file link, which produces the error toast of a refused link.
        tapLink(QStringLiteral("file:///etc/passwd"), QStringLiteral("gallery"));
        settle();
    });
    shoot({"toast_success", "Success toast"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        AppSnackBar::showSuccess(Localization::tr(QStringLiteral("successRefresh")));
        settle();
    });
    shoot({"loading", "Loading overlay"}, [&] {
        only(QStringLiteral("/HOME_ROUTE"));
        // The overlay stays until shoot calls AppSnackBar::dismissLoading after the grab.
        AppSnackBar::showLoading();
        settle();
    });
}

} // namespace
