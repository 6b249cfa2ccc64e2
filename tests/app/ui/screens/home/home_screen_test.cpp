// The home screen on the shown root view: the connect button in every status,
// the control panel's rows, the plan card with its popup, the bell and the drawer.
#include "composition/app.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/screen_util.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "ui/screens/home/account_plan_information.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/navigation_drawer.h"
#include "ui/screens/home/notification_button.h"
#include "ui/screens/home/vpn_control_panel.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/custom_popup_menu.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/refresh_rotatable_icon.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/renders.h"
#include "support/app_shell.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "support/virtual_clock.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace velmorant;
using json::Json;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

using velmorant::testing::shell;

::testing::AssertionResult near(const QColor &actual, const QColor &expected, int tolerance = 6)
{
    // Takes the largest difference over the red, green and blue channels; alpha is not compared.
    // For example, (10,20,30) against (14,20,25) gives 5, which passes the default tolerance of 6.
    const int worst = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                                std::abs(actual.blue() - expected.blue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    // On failure, both colours are written by name, so the mismatch shows up in the test output.
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

int brightness(const QColor &colour)
{
    // Adds the three channels for a value from 0 to 765; it is only used to compare one pixel
    // against another.
    return colour.red() + colour.green() + colour.blue();
}

using velmorant::testing::saveRender;

// A dashboard with a limited plan, a queued-plan list and a renewal link.
Json homeDashboard()
{
    // The plan has 40 in total, 10 used and 30 remaining, with 20 days left. The background key is
    // spelled backgroundPattren, the same spelling the background test writes into.
    return Json::parse(R"json({
      "User": {"name": "Dana Example", "is_child_protection_enabled": false},
      "activePlan": {
        "created_at": "1403-01-01 10:00:00", "expire_date": "1403-01-31 10:00:00",
        "plan_traffic_amount": 40, "full_used_amount": 10, "total_remaining_traffic": 30,
        "total_remaining_days": 20, "is_plan_traffic_amount_unlimited": false,
        "traffic_amount_unit_translations": {"en": "GB", "fa": "گیگ"},
        "title_translations": {"en": "Gold", "fa": "طلایی"}
      },
      "in_queue_plans": [],
      "appData": [{"name": "Account renewal", "value": "https://shop.example/renew"}],
      "backgroundPattren": "World"
    })json");
}

// Every server built here shares the id s-1; only the name, the protocol and the ready flag differ
// between cases.
VpnService server(const char *name, ProtocolType type, bool ready = false)
{
    VpnService service;
    service.id = "s-1";
    service.name = name;
    service.protocolType = type;
    service.isReadyToApply = ready;
    return service;
}

} // namespace

class Home : public velmorant::testing::ShownRootViewTest {
protected:
    void SetUp() override
    {
        // The base setup runs first. Then the fake launcher is published, so the tests can read
        // the links asked for from launcher->opened. The popup menu is also pointed at the virtual
        // clock, which the tests advance by hand.
        ShownRootViewTest::SetUp();
        messenger.publishService(launcher);
        CustomPopupMenu::clock() = &clock;
    }
    void TearDown() override
    {
        // The system clock and the English locale are put back before the base teardown, so the
        // next test does not inherit the virtual clock or a right-to-left locale.
        CustomPopupMenu::clock() = &PollClock::system();
        Localization::setLocale(languageEn);
        ShownRootViewTest::TearDown();
    }

    static MainController &main() { return DependencyContainer::find<MainController>(); }
    static NotificationController &notes() { return DependencyContainer::find<NotificationController>(); }

    HomeScreen *openHome()
    {
        // The whole route stack is replaced with home. The cast returns null if the shown screen
        // is not a HomeScreen, and callers assert on that.
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        auto *home = qobject_cast<HomeScreen *>(shell()->shownScreen());
        // Lets queued layout and paint events run, so the caller reads settled geometry.
        QCoreApplication::processEvents();
        return home;
    }
    // The controller announces a change; the screen brings itself up to date.
    static void announce(HomeScreen *home)
    {
        // The update count is read before the signal is emitted, so the wait passes only on an
        // update that follows this emission. An ASSERT failing here returns from this helper only,
        // not from the calling test.
        const int before = home->updateCount();
        Q_EMIT main().changed();
        ASSERT_TRUE(spinUntil([&] { return home->updateCount() > before; }));
        // One more event pass lets the layout changes made by the update take effect before pixels
        // or geometry are read.
        QCoreApplication::processEvents();
    }
    static void apply(const Json &data)
    {
        // The JSON is wrapped as a login reply's data and installed directly on the controller,
        // and the dashboard is marked as loaded.
        LoginRp reply;
        reply.data = Data::fromJson(data);
        velmorant::testing::ControllerState::setDashboard(main(), reply);
        velmorant::testing::ControllerState::setDashboardLoaded(main(), true);
    }
    // The whole root view is grabbed, so points mapped into view coordinates index straight into
    // the image.
    QImage shot() const { return view->grab().toImage(); }
    // A point of the view inside the circle, below its picture.
    QPoint insideCircle(HomeScreen *home) const
    {
        QWidget *circle = home->connectButton()->circle();
        // The point is centred across the circle and sits two pixels above seven eighths of its
        // height, below its icon. For a circle 200 pixels high that is (100, 173).
        return circle->mapTo(view.get(), QPoint(circle->width() / 2, circle->height() * 7 / 8 - 2));
    }
    QPoint besideCircle(HomeScreen *home) const
    {
        QWidget *circle = home->connectButton()->circle();
        // The point lies six pixels left of the circle's left edge, at the same height as
        // insideCircle, and is read as the ground around the circle.
        return circle->mapTo(view.get(), QPoint(-6, circle->height() * 7 / 8 - 2));
    }
    static void tap(QWidget *widget, QPoint at = {})
    {
        // A null point means the widget's centre. Because QPoint() is (0,0) and counts as null, a
        // tap at the exact top-left corner falls back to the centre.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    // The same launcher is published to the messenger in SetUp, and its opened list and opens flag
    // are read and set by the link tests.
    std::shared_ptr<velmorant::testing::FakeUrlLauncher> launcher =
        std::make_shared<velmorant::testing::FakeUrlLauncher>();
    // The virtual clock drives the popup menu in every test and the toasts in the link test.
    velmorant::testing::VirtualClock clock;
};

TEST_F(Home, EveryStatusExpiredOrNotInBothLanguages)
{
    Json data = homeDashboard();
    // Without a pattern, the ground behind the circle is plain, so the brightness comparison is
    // made against a flat colour.
    data.erase("backgroundPattren"); // a plain ground around the circle
    apply(data);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, which the time line is expected to show as
    // 1:02:05.
    velmorant::testing::ControllerState::setConnectionTime(main(), MainController::formatElapsed(3725));
    const struct {
        ReqStatus status;
        const char *name;
    } statuses[] = {{ReqStatus::INITIAL, "off"},
                    {ReqStatus::LOADING, "connecting"},
                    {ReqStatus::SUCCESS, "connected"},
                    {ReqStatus::FAILED, "failed"}};
    // Each locale opens a fresh home screen. Within it, 2 expired flags times 4 statuses give 8
    // announcements, each checked and rendered.
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        HomeScreen *home = openHome();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->isRightToLeft(), locale.languageCode == QLatin1String("fa"));
        for (const bool expired : {false, true}) {
            for (const auto &s : statuses) {
                // The trace names the locale, the status and the expired flag, for example "fa
                // connected expired".
                const std::string trace = locale.languageCode.toStdString() + " " + s.name + (expired ? " expired" : "");
                SCOPED_TRACE(trace);
                velmorant::testing::ControllerState::setVpnStatus(main(), s.status);
                velmorant::testing::ControllerState::setPlanExpired(main(), expired);
                announce(home);
                const QImage image = shot();
                saveRender(image, QStringLiteral("home_%1%2_%3")
                                      .arg(QLatin1String(s.name), expired ? QStringLiteral("_expired") : QString(),
                                           locale.languageCode));
                // The same row is sampled inside the circle and just beside it.
                const QColor fill = image.pixelColor(insideCircle(home));
                const QColor around = image.pixelColor(besideCircle(home));
                // For SUCCESS, the circle must match kConnected within 6 per channel, even when
                // the plan is expired. Every other status must be a translucent white, at least 16
                // brighter in channel sum than the ground beside it.
                if (s.status == ReqStatus::SUCCESS)
                    EXPECT_TRUE(near(fill, ConnectVpnButton::kConnected));
                else
                    EXPECT_GT(brightness(fill), brightness(around) + 15) << "a translucent white circle";

                ConnectVpnButton *button = home->connectButton();
                // The caption and the time line show only when the status is SUCCESS and the plan
                // is not expired; otherwise both are empty.
                const bool connected = s.status == ReqStatus::SUCCESS && !expired;
                EXPECT_EQ(button->caption(),
                          connected ? Localization::toUpper(Localization::tr(QStringLiteral("homeVpnConnected")))
                                    : QString());
                // Persian shows the same elapsed time in Persian digits.
                const QString time = locale.languageCode == QLatin1String("fa") ? QString::fromUtf8("۱:۰۲:۰۵")
                                                                                : QStringLiteral("1:02:05");
                EXPECT_EQ(button->timeLine(), connected ? time : QString());
                // An expired plan hides the plan card and shows the renew button. The icon is a
                // warning whenever the plan is expired, a shield for SUCCESS, and the power icon
                // otherwise.
                EXPECT_EQ(home->planCard()->isVisible(), !expired);
                EXPECT_EQ(button->renewButton()->isVisible(), expired);
                EXPECT_EQ(button->getVpnIcon(), expired ? QStringLiteral("assets/images/warning.svg")
                                                : s.status == ReqStatus::SUCCESS
                                                    ? QStringLiteral("assets/images/shield.svg")
                                                    : QStringLiteral("assets/images/ic_power.svg"));
            }
        }
    }
}

// The toast that says a connection ended stays clear of the running time and
// the plan's figures (and of the button and the rows), centred in the free
// room above the button, in every language and at both window heights.
TEST_F(Home, AnEndToastKeepsClearOfTheTimeAndThePlanFigures)
{
    // The toasts run on a virtual clock, so they stay until advance(5000). The scope guard puts
    // the real clock and the 400 by 760 size back, even when an assertion returns early.
    velmorant::testing::VirtualClock toastClock;
    ToastLayer::setClock(&toastClock);
    const auto realClock = qScopeGuard([this] {
        ToastLayer::setClock(nullptr);
        view->resize(400, 760);
    });
    apply(homeDashboard());
    velmorant::testing::ControllerState::setConnectionTime(main(), MainController::formatElapsed(3725));
    velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::SUCCESS);
    // Maps a widget's rectangle into root view coordinates, so toast and widget rectangles compare
    // in one space whatever their parents are.
    const auto inView = [this](const QWidget *widget) {
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    };
    // Six locales times two heights give twelve layouts, and each opens home anew at its size and
    // locale.
    for (const LanguageLocale &locale : {languageEn, languageEs, languageTu, languageZi, languageFa, languageAr}) {
        for (const int height : {760, 708}) {
            SCOPED_TRACE(locale.languageCode.toStdString() + " " + std::to_string(height));
            view->resize(400, height);
            Localization::setLocale(locale);
            HomeScreen *home = openHome();
            ASSERT_NE(home, nullptr);
            announce(home);
            AppSnackBar::showError(Localization::tr(QStringLiteral("connectionEnded")));
            QCoreApplication::processEvents();
            // Exactly one toast is expected, because the previous round dismissed its toast by
            // advancing the clock.
            ASSERT_EQ(ToastLayer::global()->toasts().size(), 1U);
            const QRect toast = inView(ToastLayer::global()->toasts().front());
            EXPECT_FALSE(home->findChild<QLabel *>(QStringLiteral("time"))->text().isEmpty());
            const struct {
                const char *name;
                QWidget *widget;
            } kept[] = {{"the running time", home->findChild<QLabel *>(QStringLiteral("time"))},
                        {"the state line", home->findChild<QLabel *>(QStringLiteral("caption"))},
                        {"the button", home->connectButton()->circle()},
                        {"the plan's figures", home->planCard()},
                        {"the protocol and server rows", home->findChild<VpnControlPanel *>()}};
            for (const auto &clear : kept)
                EXPECT_FALSE(toast.intersects(inView(clear.widget))) << "over " << clear.name;
            // The toast must be centred horizontally within one pixel, which allows for an odd
            // width.
            EXPECT_LE(std::abs(toast.center().x() - view->width() / 2), 1) << "centred";
            saveRender(view.get(), QStringLiteral("home_end_toast_%1_%2").arg(locale.languageCode).arg(height));

            // Once off, the empty state lines below the button are free room:
            // the toast shown meanwhile moves there.
            velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::INITIAL);
            // Announcing the off state lets the layer place the toast that is already showing
            // again.
            announce(home);
            ASSERT_EQ(ToastLayer::global()->toasts().size(), 1U);
            const QRect offToast = inView(ToastLayer::global()->toasts().front());
            // Once off, the same toast moves below the bottom of the circle while still keeping
            // clear of the plan card.
            EXPECT_GT(offToast.top(), inView(home->connectButton()->circle()).bottom()) << "below the button";
            EXPECT_FALSE(offToast.intersects(inView(home->planCard()))) << "over the plan's figures";
            if (height == 708)
                saveRender(view.get(), QStringLiteral("home_end_toast_off_%1").arg(locale.languageCode));
            // Advancing 5000 ms dismisses the toast. The status is then set back to SUCCESS, so
            // the next locale and height start connected with no toast.
            toastClock.advance(5000);
            EXPECT_TRUE(ToastLayer::global()->toasts().empty());
            velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::SUCCESS);
        }
    }
}

TEST_F(Home, EachBackgroundPatternAndNoneForAnUnknownOne)
{
    // The five known names map to back1 to back5. An unknown name and the lower-cased "dotted"
    // both give no picture, so names are compared with their case.
    const struct {
        const char *pattern;
        const char *image;
    } cases[] = {{"Dotted", "back1"}, {"Squared", "back2"}, {"Circle Tunnel", "back3"},
                 {"World", "back4"},  {"Wave", "back5"},    {"Stars", ""},
                 {"dotted", ""}};
    HomeScreen *home = openHome();
    // Before any announcement, and with no dashboard applied, there is no picture.
    EXPECT_EQ(home->backgroundImage(), QString()) << "no dashboard yet";
    announce(home);
    // This shot, taken with no dashboard, is the reference that the cases without a picture must
    // match.
    const QImage plain = shot();
    QWidget *panel = home->controlPanel();
    // A band 60 pixels high across the view's width, starting 4 pixels under the control panel,
    // where a background picture would show.
    const QRect below(0, panel->mapTo(view.get(), QPoint(0, panel->height())).y() + 4, view->width(), 60);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        Json data = homeDashboard();
        data["backgroundPattren"] = c.pattern;
        apply(data);
        announce(home);
        // An empty image name expects an empty path; otherwise it expects the png under
        // assets/images.
        const QString expected =
            *c.image ? QStringLiteral("assets/images/%1.png").arg(QLatin1String(c.image)) : QString();
        EXPECT_EQ(home->backgroundImage(), expected);
        const QImage image = shot();
        if (*c.image) {
            saveRender(image, QStringLiteral("home_background_%1").arg(QLatin1String(c.image)));
            EXPECT_NE(image.copy(below), plain.copy(below)) << "the picture is drawn under the panel";
        } else {
            EXPECT_EQ(image.copy(below), plain.copy(below));
        }
    }
    // With the same dashboard still in place, clearing only the loaded flag removes the picture.
    velmorant::testing::ControllerState::setDashboardLoaded(main(), false);
    announce(home);
    EXPECT_EQ(home->backgroundImage(), QString()) << "only over a loaded dashboard";
}

TEST_F(Home, AnUnsetSelectionShowsEmptyRowsAndTheButtonStartsNothing)
{
    HomeScreen *home = openHome();
    // With no server set, the connection subtitle is empty and no DNS row is built.
    EXPECT_TRUE(home->controlPanel()->connectionSubtitle().isEmpty());
    EXPECT_EQ(home->controlPanel()->dnsRow(), nullptr);
    tap(home->connectButton()->circle());
    QCoreApplication::processEvents();
    // A tap with nothing selected leaves the status INITIAL and stays on the home route.
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
    EXPECT_EQ(shell()->shownRoute(), QStringLiteral("/HOME_ROUTE"));
}

TEST_F(Home, TheDnsRowShowsOnlyForItsFamiliesWithoutChildProtectionOrAWholeConfiguration)
{
    // The DNS row shows for v2ray, sing-box, mieru and naive only. It is hidden when the server is
    // ready to apply or when child protection is on.
    const struct {
        ProtocolType type;
        bool ready;
        bool childProtection;
        bool shown;
    } cases[] = {
        {ProtocolType::v2ray_protocol, false, false, true},
        {ProtocolType::singbox_protocol, false, false, true},
        {ProtocolType::mieru_protocol, false, false, true},
        {ProtocolType::naive_protocol, false, false, true},
        {ProtocolType::openconnect_protocol, false, false, false},
        {ProtocolType::ww_protocol, false, false, false},
        {ProtocolType::unknown, false, false, false},
        {ProtocolType::v2ray_protocol, true, false, false},
        {ProtocolType::singbox_protocol, false, true, false},
    };
    HomeScreen *home = openHome();
    for (const auto &c : cases) {
        // The trace encodes a case as type*100 + ready*10 + childProtection; for example, type 3
        // with ready set and no protection gives 310.
        SCOPED_TRACE(static_cast<int>(c.type) * 100 + c.ready * 10 + c.childProtection);
        Json data = homeDashboard();
        data["User"]["is_child_protection_enabled"] = c.childProtection;
        apply(data);
        main().setVpnService(server("Berlin 2", c.type, c.ready));
        announce(home);
        EXPECT_EQ(home->controlPanel()->dnsRow() != nullptr, c.shown);
        // Dividers stand between rows only: none on the card's lower edge.
        const auto divided = [](PanelListTile *row) {
            auto *line = row->findChild<QWidget *>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly);
            return line && line->isVisibleTo(row);
        };
        EXPECT_TRUE(divided(home->controlPanel()->protocolRow()));
        // The connection row carries a divider only when a DNS row follows it.
        EXPECT_EQ(divided(home->controlPanel()->connectionRow()), c.shown);
    }

    // The stored preset by name; an index outside the presets names the first one.
    apply(homeDashboard());
    main().setVpnService(server("Berlin 2", ProtocolType::v2ray_protocol));
    // The stored value "2" shows the blockAdultContent name; "7", "-1" and the non-numeric "x" all
    // show none.
    for (const auto &[stored, key] : {std::pair{"2", "blockAdultContent"}, std::pair{"7", "none"},
                                      std::pair{"-1", "none"}, std::pair{"x", "none"}}) {
        SharedStore::setSelectedDns(QString::fromLatin1(stored));
        announce(home);
        ASSERT_NE(home->controlPanel()->dnsRow(), nullptr);
        auto *name = home->controlPanel()->dnsRow()->findChild<QLabel *>(QStringLiteral("dnsName"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), Localization::tr(QString::fromLatin1(key))) << stored;
    }
    SharedStore::setSelectedDns(QStringLiteral("0"));
    // With preset 0 stored, a tap on the DNS row goes to the DNS screen.
    tap(home->controlPanel()->dnsRow());
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/DNS_SCREEN_ROUTE"));
}

TEST_F(Home, TheConnectionRowShowsTheChoiceAndOpensTheServerList)
{
    apply(homeDashboard());
    main().setVpnService(server("Frankfurt Main Server 1 :fast", ProtocolType::v2ray_protocol));
    HomeScreen *home = openHome();
    // The subtitle is the server name in upper case, and ":fast" stays as part of the text.
    EXPECT_EQ(home->controlPanel()->connectionSubtitle(), QStringLiteral("FRANKFURT MAIN SERVER 1 :FAST"));

    SharedStore::setIsCurrentConfigFastest(true);
    announce(home);
    // The fastest flag puts the :ic_flash code before the name.
    EXPECT_EQ(home->controlPanel()->connectionSubtitle(), QStringLiteral(":ic_flash FRANKFURT MAIN SERVER 1 :FAST"));

    ISP isp;
    isp.iconCode = "mci";
    SharedStore::setInternetProviderType(isp);
    // When the balancer-fastest flag is set and a provider is known, the subtitle becomes the
    // translated fastest-connection text followed by the provider's icon code, with no server
    // name.
    SharedStore::setIsCurrentConfigBalancerFastest(true);
    announce(home);
    EXPECT_EQ(home->controlPanel()->connectionSubtitle(),
              Localization::tr(QStringLiteral("fastestConnection")) + QStringLiteral(" :mci"));
    saveRender(shot(), QStringLiteral("home_fastest_en"));

    // Opening twice checks that the controller counts each open, and that popping returns to home
    // for the next tap.
    for (int opened = 1; opened <= 2; ++opened) {
        tap(home->controlPanel()->connectionRow());
        EXPECT_EQ(main().serverListOpenCount(), opened);
        EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/NODE_SELECTION_ROUTE"));
        AppState::navigatorKey().pop();
        QCoreApplication::processEvents();
    }
}

// The controller announces every second while connected: a press before an
// announcement and its release after it still reach the row pressed, and an
// announcement that changes nothing shown keeps the rows as they are.
TEST_F(Home, APressAndItsReleaseAcrossAnAnnouncementReachTheSameRow)
{
    apply(homeDashboard());
    main().setVpnService(server("Frankfurt", ProtocolType::v2ray_protocol));
    HomeScreen *home = openHome();
    VpnControlPanel *panel = home->controlPanel();
    // QPointer reads null if the row is deleted, so comparing it after the announcement shows
    // whether the same row object survived.
    const QPointer<PanelListTile> protocolRow = panel->protocolRow();
    ASSERT_NE(panel->dnsRow(), nullptr);
    announce(home);
    EXPECT_EQ(panel->protocolRow(), protocolRow.data()) << "nothing shown changed: the same rows";

    const struct {
        // A pointer to a member function picks each row getter, so the row can be fetched again
        // from a new panel after navigating back.
        PanelListTile *(VpnControlPanel::*row)() const;
        const char *route;
    } cases[] = {{&VpnControlPanel::protocolRow, "/PROTOCOL_ROUTE"},
                 {&VpnControlPanel::connectionRow, "/NODE_SELECTION_ROUTE"},
                 {&VpnControlPanel::dnsRow, "/DNS_SCREEN_ROUTE"}};
    QWindow *window = view->windowHandle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route);
        PanelListTile *row = (panel->*c.row)();
        ASSERT_NE(row, nullptr);
        const QPoint at = row->mapTo(view.get(), row->rect().center());
        // The press and release go to the window at view coordinates, so the release is delivered
        // to whatever sits at that point after the announcement.
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        announce(home);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        EXPECT_EQ(AppState::navigatorKey().currentRoute(), QString::fromLatin1(c.route));
        // Going back through pushNamedAndRemoveAll builds a new home screen, so home and panel are
        // fetched again before the next case.
        AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        home = qobject_cast<HomeScreen *>(shell()->shownScreen());
        QCoreApplication::processEvents();
        panel = home->controlPanel();
    }

    // A change that is shown still reaches the row.
    main().setVpnService(server("Paris", ProtocolType::v2ray_protocol));
    announce(home);
    // The subtitle must be a CustomEmojiText holding a single item, the new name in upper case.
    auto *shown = qobject_cast<CustomEmojiText *>(panel->connectionRow()->subtitle());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->items().size(), 1);
    EXPECT_EQ(shown->items().front().text, QStringLiteral("PARIS"));
}

TEST_F(Home, TheProtocolRowAsksFirstWhileAConnectionRuns)
{
    apply(homeDashboard());
    HomeScreen *home = openHome();
    tap(home->controlPanel()->protocolRow());
    // While off, the tap navigates at once with no question.
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/PROTOCOL_ROUTE")) << "off: at once";
    AppState::navigatorKey().pop();
    QCoreApplication::processEvents();

    // Connected, and the connection ends by itself while the question is open:
    // the answer refreshes the dashboard instead of stopping.
    velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::SUCCESS);
    announce(home);
    tap(home->controlPanel()->protocolRow());
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/HOME_ROUTE"));
    // While SUCCESS, the tap stays on home and raises a dialog. QPointer goes null when the dialog
    // is deleted, and the wait below relies on that.
    QPointer<Layer> dialog = shell()->dialogHost()->topLayer();
    ASSERT_NE(dialog, nullptr);
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              Localization::tr(QStringLiteral("changeVpnMessage"), {Localization::tr(QStringLiteral("homeProtocol"))}));
    // The status drops to INITIAL before the answer, as if the connection ended while the dialog
    // was open.
    velmorant::testing::ControllerState::setVpnStatus(main(), ReqStatus::INITIAL);
    tap(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")));
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/PROTOCOL_ROUTE"));
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL) << "nothing was toggled";
    // Confirming leaves the VPN status at INITIAL but moves the dashboard status away from
    // INITIAL.
    EXPECT_NE(main().dashboardStatus(), ReqStatus::INITIAL) << "a refresh was asked for";
}

TEST_F(Home, ThePlanBarsFillTheRemainingShareInItsColour)
{
    // Progress is the used percentage. 25 used fills 0.75 in green, and 90 used fills 0.10 in red.
    // 100, 120 and NaN fill nothing and leave only the track. Unlimited fills the whole width in
    // green.
    const QColor green(0x3C, 0xA5, 0x5C), red(0xF4, 0x2A, 0x26), track(0xD9, 0xD9, 0xD9);
    const struct {
        const char *name;
        double progress;
        bool unlimited;
        double filledUpTo; // share of the width filled from the start edge
        QColor colour;
    } cases[] = {
        {"75 % left", 25, false, 0.75, green}, {"10 % left", 90, false, 0.10, red},
        {"used up", 100, false, 0, track},     {"beyond the amount", 120, false, 0, track},
        {"unlimited", 100, true, 1, green},    {"not a number", std::nan(""), false, 0, track},
    };
    for (const bool rtl : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rtl ? " rtl" : ""));
            DisabledSlider bar(c.progress, c.unlimited);
            bar.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
            bar.resize(200, DisabledSlider::kTrackHeight);
            // A black background makes any pixel the bar leaves unpainted differ from the grey
            // track.
            QImage image(bar.size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            bar.render(&image);
            // Samples are taken along the middle row of the track.
            const int y = DisabledSlider::kTrackHeight / 2;
            const auto at = [&](double share) {
                // A share becomes an x on the 200-pixel bar, mirrored for right to left. Share
                // 0.03 is x 6 left to right and x 193 right to left.
                const int x = static_cast<int>(share * 200);
                return image.pixelColor(rtl ? 199 - x : x, y);
            };
            if (c.filledUpTo > 0) {
                // Near the start edge, the fill must be within 40 per channel of the case colour.
                // Four hundredths before the share ends, it is compared with a second tone for
                // green or red, within 60.
                EXPECT_TRUE(near(at(0.03), c.colour, 40)) << "filled from the start edge";
                EXPECT_TRUE(near(at(c.filledUpTo - 0.04),
                                 c.colour.name() == green.name() ? QColor(0x70, 0xAC, 0x33) : QColor(0xF3, 0x7F, 0x7E),
                                 60))
                    << "to the end of the share";
            }
            if (c.filledUpTo < 1) {
                // Four hundredths past the share must be the track grey within 6; for the 0.10
                // case that is x 28.
                EXPECT_TRUE(near(at(c.filledUpTo + 0.04), track)) << "the rest is the track";
            }
        }
    }
}

TEST_F(Home, ThePlanCardAndItsPopupInBothDirections)
{
    Json data = homeDashboard();
    apply(data);
    {
        // Arabic's figures in its own digits, as the plural beside them: no Latin digit.
        Localization::setLocale(languageAr);
        // In Arabic, the detail is the used and total strings converted by toSpecificLanguage and
        // then by digits.
        const QString detail = openHome()->planCard()->trafficHalf()->detail();
        EXPECT_EQ(detail, Localization::digits(
                              StringExt::toSpecificLanguage(main().usedTrafficStr() + main().totalTrafficStr())));
        // The regular expression finds any ASCII digit, and the failure message prints the detail.
        EXPECT_FALSE(detail.contains(QRegularExpression(QStringLiteral("[0-9]")))) << detail.toStdString();
    }
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        Localization::setLocale(locale);
        HomeScreen *home = openHome();
        AccountPlanInformation *card = home->planCard();
        EXPECT_EQ(card->trafficHalf()->title(), Localization::tr(QStringLiteral("homeTrafficCredit")));
        EXPECT_EQ(card->trafficHalf()->detail(),
                  StringExt::toSpecificLanguage(main().usedTrafficStr() + main().totalTrafficStr()));

        CustomPopupMenu *popup = card->popup();
        // The popup's virtual clock is advanced by kBlockMs before each tap on it; every popup tap
        // in this file does the same.
        clock.advance(CustomPopupMenu::kBlockMs);
        tap(popup);
        ASSERT_TRUE(popup->menuIsShowing());
        QCoreApplication::processEvents();
        saveRender(shot(), QStringLiteral("home_plans_popup_%1").arg(locale.languageCode));
        {
            // The panel's own paint: the page behind it blurred, under 60 % black.
            QWidget *panel = popup->menuContent()->objectName() == QLatin1String("plansPanel")
                                 ? popup->menuContent()
                                 : popup->menuContent()->findChild<QWidget *>(QStringLiteral("plansPanel"));
            ASSERT_NE(panel, nullptr);
            QImage own(panel->size(), QImage::Format_ARGB32_Premultiplied);
            own.fill(Qt::transparent);
            // The panel is rendered alone, with its window background, into a transparent image.
            panel->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            // The same rectangle of the home screen is grabbed and darkened with alpha 153, which
            // is 60 % of 255, giving the page as it would look unblurred under the panel.
            QImage plain = home->grab(QRect(home->mapFromGlobal(panel->mapToGlobal(QPoint(0, 0))), panel->size()))
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter dark(&plain);
            dark.fillRect(plain.rect(), QColor(0, 0, 0, 153));
            dark.end();
            // Only rows away from the rounded corners count.
            const auto roughness = [](const QImage &image) {
                double total = 0;
                for (int y = 14; y < image.height() - 14; ++y)
                    for (int x = 15; x < image.width() - 14; ++x)
                        total += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
                return total;
            };
            ASSERT_GT(roughness(plain), 0.0) << "the page behind has edges to soften";
            // The panel must be less than 80 % as rough as the darkened page, meaning its own
            // paint softened the edges behind it.
            EXPECT_LT(roughness(own), 0.8 * roughness(plain));
        }
        const MenuLayout layout = popup->lastLayout();
        EXPECT_EQ(layout.position, MenuPosition::topCenter) << "as wide as the layout, centred on the card";
        // The arrow's x is ScreenUtil::w(34) in Persian and the view width minus w(68) in English,
        // within half a pixel.
        const double arrowX =
            locale.languageCode == QLatin1String("fa") ? ScreenUtil::w(34) : view->width() - ScreenUtil::w(68);
        EXPECT_NEAR(layout.downArrow.x(), arrowX, 0.5);
        QWidget *content = popup->menuContent();
        auto *title = content->findChild<QLabel *>(QStringLiteral("currentPlanTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(),
                  locale.languageCode == QLatin1String("fa") ? QString::fromUtf8("طلایی") : QStringLiteral("Gold"));
        // An empty in_queue_plans array still builds the noUpcomingPlan label.
        ASSERT_NE(content->findChild<QLabel *>(QStringLiteral("noUpcomingPlan")), nullptr);
        QWidget *reserve = content->findChild<QWidget *>(QStringLiteral("reserveNow"));
        ASSERT_NE(reserve, nullptr);
        tap(reserve);
        EXPECT_TRUE(popup->menuIsShowing()) << "a tap inside keeps the menu";
        ASSERT_FALSE(launcher->opened.isEmpty());
        // The reserve tap opens the appData value named Account renewal.
        EXPECT_EQ(launcher->opened.back(), QUrl(QStringLiteral("https://shop.example/renew")));

        // A tap on the server row closes the menu and opens the server list too.
        tap(home->controlPanel()->connectionRow());
        // The tap on the server row both closes the menu and navigates.
        EXPECT_FALSE(popup->menuIsShowing());
        EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/NODE_SELECTION_ROUTE"));
    }

    // Queued plans listed by title; no queued-plan list: the heading alone.
    Localization::setLocale(languageEn);
    // Queued plans are listed in array order, each by its English title.
    data["in_queue_plans"] = Json::parse(R"([{"title_translations": {"en": "Silver"}},
                                             {"title_translations": {"en": "Bronze"}}])");
    // The unlimited flag changes the traffic title to the Ultimate text.
    data["activePlan"]["is_plan_traffic_amount_unlimited"] = true;
    apply(data);
    HomeScreen *home = openHome();
    EXPECT_EQ(home->planCard()->trafficHalf()->title(), Localization::tr(QStringLiteral("homeTrafficCreditUltimate")));
    clock.advance(CustomPopupMenu::kBlockMs);
    tap(home->planCard()->popup());
    QStringList titles;
    for (QLabel *label :
         home->planCard()->popup()->menuContent()->findChildren<QLabel *>(QStringLiteral("queuedPlanTitle")))
        titles << label->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Silver"), QStringLiteral("Bronze")}));
    // Once queued plans exist, the noUpcomingPlan label is not built.
    EXPECT_EQ(home->planCard()->popup()->menuContent()->findChild<QLabel *>(QStringLiteral("noUpcomingPlan")), nullptr);

    // Removing the key entirely, rather than leaving an empty array, leaves out the whole
    // queuedPlans widget.
    data.erase("in_queue_plans");
    apply(data);
    home = openHome();
    clock.advance(CustomPopupMenu::kBlockMs);
    tap(home->planCard()->popup());
    EXPECT_EQ(home->planCard()->popup()->menuContent()->findChild<QWidget *>(QStringLiteral("queuedPlans")), nullptr);
}

TEST_F(Home, TheBellShowsTheUnreadCountAndOpensTheInbox)
{
    HomeScreen *home = openHome();
    NotificationButton *bell = home->bell();
    EXPECT_EQ(bell->badgeText(), QString());
    // A notification counts as unread when is_read is false or missing. Items 1, 2 and 4 give 3,
    // while item 3 is read.
    velmorant::testing::ControllerState::setNotificationList(
        notes(), NotificationListRp::fromJson(Json::parse(R"({"notifications": [
        {"id": "1", "is_read": false}, {"id": "2"}, {"id": "3", "is_read": true}, {"id": "4", "is_read": false}]})")));
    Q_EMIT notes().changed();
    EXPECT_EQ(bell->badgeText(), QStringLiteral("3"));
    EXPECT_FALSE(bell->showsWarning());
    const QImage image = bell->grab().toImage();
    // The badge is sampled 3 pixels right of and 8 pixels below its top-left corner; its red
    // channel must be above 200.
    EXPECT_GT(image.pixelColor(bell->badgeBox().toRect().topLeft() + QPoint(3, 8)).red(), 200) << "a red badge";

    velmorant::testing::ControllerState::setNotificationList(notes(), std::nullopt);
    // With no list, permission state 2 shows the warning and no badge, while state 10 clears the
    // warning.
    velmorant::testing::ControllerState::setPermissionState(notes(), 2);
    EXPECT_EQ(bell->badgeText(), QString());
    EXPECT_TRUE(bell->showsWarning());
    velmorant::testing::ControllerState::setPermissionState(notes(), 10);
    EXPECT_FALSE(bell->showsWarning());

    tap(bell);
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/NOTIFICATIONS_ROUTE"));
}

TEST_F(Home, ALatinPlanTitleStandsAtTheReadingStartInArabic)
{
    apply(homeDashboard());
    Localization::setLocale(languageAr);
    HomeScreen *home = openHome();
    CustomPopupMenu *popup = home->planCard()->popup();
    clock.advance(CustomPopupMenu::kBlockMs);
    tap(popup);
    ASSERT_TRUE(popup->menuIsShowing());
    QCoreApplication::processEvents();
    auto *title = popup->menuContent()->findChild<QLabel *>(QStringLiteral("currentPlanTitle"));
    ASSERT_NE(title, nullptr);
    // The Latin title stays as it is in Arabic.
    EXPECT_EQ(title->text(), QStringLiteral("Gold")) << "titles are read in fa or en only";
    QImage ink(title->size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    // The title is rendered alone onto transparency; pixels with alpha above 80 count as ink.
    title->render(&ink, QPoint(), QRegion(), QWidget::DrawChildren);
    int left = ink.width();
    int right = -1;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            if (qAlpha(ink.pixel(x, y)) > 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "the title was drawn";
    // The leftmost ink pixel must lie past half the label's width, so the text is aligned to the
    // right.
    EXPECT_GT(left, ink.width() / 2) << "at the right, as the Arabic rows above it";
}

namespace {

// The app data of the drawer test: the five reserved names, then the entries.
Json drawerDashboard()
{
    Json data = homeDashboard();
    // After the five reserved names come seven entries. Their icon codes include an upper-case
    // "Web", and two of their values use schemes that the link test refuses.
    data["appData"] = Json::parse(R"json([
      {"name": "Banner File", "value": "https://cdn.example/banner.png"},
      {"name": "App Name", "value": "Velmorant"},
      {"name": "Account renewal", "value": "https://shop.example/renew"},
      {"name": "App Theme", "value": "dark"},
      {"name": "Banner Link", "value": "https://example.org/offer"},
      {"name": "Website", "value": "https://example.org/", "icon": "web"},
      {"name": "PHONE", "value": "+98 21 5555 0101", "icon": "tel"},
      {"name": "Support mail", "value": "mailto:help@example.org", "icon": "sup"},
      {"name": "Call us", "value": "tel:+982155550101", "icon": "tel"},
      {"name": "Chat", "value": "mailto:chat@example.org", "icon": "wapp"},
      {"name": "Odd", "value": "javascript:alert(1)", "icon": "Web"},
      {"name": "Pay", "value": "file:///etc/passwd", "icon": "pay"}
    ])json");
    return data;
}

} // namespace

TEST_F(Home, TheDrawerListsTheAppDataAndOpensItsLinks)
{
    apply(drawerDashboard());
    appVersion() = QStringLiteral("2.4.1");
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::setLocale(locale);
        HomeScreen *home = openHome();
        // Tapping the scaffold's leading control opens the drawer.
        tap(home->scaffold()->leading());
        ASSERT_TRUE(home->scaffold()->isDrawerOpen());
        QCoreApplication::processEvents();
        saveRender(shot(), QStringLiteral("home_drawer_%1").arg(locale.languageCode));
        auto *version = home->drawer()->findChild<QLabel *>(QStringLiteral("appVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(),
                  locale.languageCode == QLatin1String("fa") ? QString::fromUtf8("۲.۴.۱") : QStringLiteral("2.4.1"));
        const QRect drawer(home->drawer()->mapTo(view.get(), QPoint(0, 0)), home->drawer()->size());
        const bool rtl = locale.languageCode == QLatin1String("fa");
        // The drawer's start edge touches the view's left edge, x 0, left to right, and its right
        // edge, width minus 1, right to left.
        EXPECT_EQ(rtl ? drawer.right() : drawer.left(), rtl ? view->width() - 1 : 0) << "from the start edge";
    }
    Localization::setLocale(languageEn);
    HomeScreen *home = openHome();
    home->scaffold()->openDrawer();

    QStringList labels;
    QList<DrawerListTile *> appEntries;
    for (DrawerListTile *tile : home->drawer()->entries())
        if (tile->objectName() == QLatin1String("appDataEntry")) {
            labels << tile->label();
            appEntries << tile;
        }
    const auto t = [](const char *key) { return Localization::tr(QString::fromLatin1(key)); };
    // Only the seven entries after the reserved names are listed. Each label comes from its
    // lower-cased code, so "Web" still reads as web, while the icon lookup for "Web" finds
    // nothing.
    EXPECT_EQ(labels, (QStringList{t("web"), t("tel"), t("sup"), t("tel"), t("wapp"), t("web"), t("pay")}))
        << "reserved names left out, labels by the lower-cased code";
    EXPECT_EQ(DrawerItems::getDrawerMenuIcon(QStringLiteral("web")).key, QStringLiteral("assets/images/global.svg"));
    EXPECT_TRUE(DrawerItems::getDrawerMenuIcon(QStringLiteral("Web")).key.isEmpty()) << "codes compare exactly";
    EXPECT_EQ(DrawerItems::getDrawerMenuIcon(QStringLiteral("wapp")).size, QSize(20, 20));

    for (DrawerListTile *tile : appEntries)
        tap(tile);
    // Four of the seven taps reach the launcher, in order. The PHONE value, which has no scheme,
    // opens a phone dialog instead, and the javascript and file values are never handed over.
    EXPECT_EQ(launcher->opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://example.org/")), QUrl(QStringLiteral("mailto:help@example.org")),
                           QUrl(QStringLiteral("tel:+982155550101")), QUrl(QStringLiteral("mailto:chat@example.org"))}))
        << "no script or file address";
    // Only one dialog layer is expected, the phone dialog, showing the value as written.
    Layer *phone = shell()->dialogHost()->layers().empty() ? nullptr : shell()->dialogHost()->layers().front();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->objectName(), QStringLiteral("PhoneDialog"));
    EXPECT_EQ(phone->findChild<QLabel *>(QStringLiteral("phone"))->text(), QStringLiteral("+98 21 5555 0101"));
    shell()->dialogHost()->closeAll();

    // The copy button copies the user's name; the banner opens its link.
    QApplication::clipboard()->clear();
    // The copy button puts the user's name from the dashboard on the clipboard, which was cleared
    // first so nothing older can match.
    tap(home->drawer()->findChild<QWidget *>(QStringLiteral("copyName")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Dana Example"));
    ASSERT_NE(home->drawer()->banner(), nullptr);
    tap(home->drawer()->banner());
    // The banner opens the Banner Link value, not the Banner File value.
    EXPECT_EQ(launcher->opened.back(), QUrl(QStringLiteral("https://example.org/offer")));
}

// App-data links of the openable schemes go to the system, no other; a
// refused link, or one the system cannot open, is told in a toast.
TEST_F(Home, AppDataLinksOfTheOpenableSchemesReachTheSystemAndAFailureIsTold)
{
    ToastLayer::setClock(&clock); // the toasts stay until the test looks
    const QString refused = Localization::tr(QStringLiteral("linkRefused"));
    const QString notOpened = Localization::tr(QStringLiteral("linkNotOpened"));
    const struct {
        // systemOpens is the answer the fake launcher gives, and reachesSystem says whether the
        // link is handed to it at all.
        const char *value;
        bool systemOpens;
        bool reachesSystem;
        QString toast;
    } cases[] = {
        {"https://example.org/help", true, true, {}},
        {"tg://resolve?domain=velmorant", true, true, {}},
        {"whatsapp://send?phone=15550100", true, true, {}},
        {"mailto:help@example.org", true, true, {}},
        {"macappstore://apps.apple.com/app/id1", true, true, {}},
        {"itms-apps://apps.apple.com/app/id1", true, true, {}},
        {"file:///etc/passwd", true, false, refused},
        {"FILE:///Applications/Calculator.app", true, false, refused},
        {"javascript:alert(1)", true, false, refused},
        {"vbscript:msgbox(1)", true, false, refused},
        {"data:text/html,<script>alert(1)</script>", true, false, refused},
        {"ssh://example.org", true, false, refused},
        {"steam://run/1", true, false, refused},
        {"https://", true, false, notOpened},
        {"no address at all", true, false, notOpened},
        {"tg://resolve?domain=nobody", false, true, notOpened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        launcher->opened.clear();
        // The fake launcher's answer is set for each case; a false answer still records the link.
        launcher->opens = c.systemOpens;
        const std::size_t before = ToastLayer::global()->toasts().size();
        DrawerItems::open(AppData{"Contact", c.value, "telg"});
        EXPECT_EQ(launcher->opened, c.reachesSystem ? QList<QUrl>{QUrl(QString::fromUtf8(c.value))} : QList<QUrl>{});
        const std::vector<QLabel *> toasts = ToastLayer::global()->toasts();
        // Earlier toasts stay on the virtual clock, so the count is checked against the size
        // before this case: one new toast per failure.
        ASSERT_EQ(toasts.size(), before + (c.toast.isEmpty() ? 0 : 1));
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(toasts.back()->text(), c.toast);
        }
    }
    // Checks that the translation exists, so the toast comparisons above are not just matching the
    // key against itself.
    EXPECT_NE(refused, QStringLiteral("linkRefused")) << "a translated text";
    ToastLayer::setClock(nullptr);
}

TEST_F(Home, DrawerEntriesLeadToTheirPages)
{
    Json data = drawerDashboard();
    apply(data);
    HomeScreen *home = openHome();
    home->scaffold()->openDrawer();
    // Finds an entry by its translated label, or returns null when there is none.
    const auto entry = [&](const char *key) -> DrawerListTile * {
        for (DrawerListTile *tile : home->drawer()->entries())
            if (tile->label() == Localization::tr(QString::fromLatin1(key)))
                return tile;
        return nullptr;
    };
    EXPECT_EQ(entry("drawerRenewAccount"), nullptr) << "only while the renewal page is switched on";

    tap(entry("aboutUS"));
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/ABOUT_ROUTE"));
    AppState::navigatorKey().pop();
    QCoreApplication::processEvents();
    // About keeps the drawer open, while settings closes it.
    EXPECT_TRUE(home->scaffold()->isDrawerOpen()) << "back from about, the drawer is still open";

    tap(entry("settings"));
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/SETTINGS_ROUTE"));
    EXPECT_FALSE(home->scaffold()->isDrawerOpen());
    AppState::navigatorKey().pop();

    // The metaData flag "1" switches the renewal page on. After applying it, the drawer is opened
    // again and now lists the renew entry.
    data["metaData"] = Json::parse(R"([{"name": "Show Account Renewal Page", "value": "1"}])");
    apply(data);
    home->scaffold()->openDrawer();
    ASSERT_NE(entry("drawerRenewAccount"), nullptr);
    tap(entry("drawerRenewAccount"));
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/PLAN_ROUTE"));
}

TEST_F(Home, WhileExpiredRenewOpensThePlansOrTheRenewalLinkAndRefreshSpinsWithTheRequest)
{
    Json data = homeDashboard();
    apply(data);
    velmorant::testing::ControllerState::setPlanExpired(main(), true);
    HomeScreen *home = openHome();
    ConnectVpnButton *button = home->connectButton();

    tap(button->renewButton());
    // With the renewal page off, renew opens the Account renewal link.
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/renew"))})
        << "the renewal page is switched off: the link";
    data["metaData"] = Json::parse(R"([{"name": "Show Account Renewal Page", "value": "1"}])");
    apply(data);
    tap(button->renewButton());
    EXPECT_EQ(AppState::navigatorKey().currentRoute(), QStringLiteral("/PLAN_ROUTE"));
    // With the page on, the second tap only navigates, so the launcher still holds one link.
    EXPECT_EQ(launcher->opened.size(), 1);
    AppState::navigatorKey().pop();
    QCoreApplication::processEvents();

    tap(button->refreshSquare());
    // The refresh tap moves the manual-refresh status away from INITIAL. The test then sets
    // LOADING to see the icon load and turn, and SUCCESS to see it stop.
    EXPECT_NE(main().manualRefreshStatus(), ReqStatus::INITIAL) << "a refresh the user asked for";
    velmorant::testing::ControllerState::setManualRefreshStatus(main(), ReqStatus::LOADING);
    announce(home);
    EXPECT_TRUE(button->refreshIcon()->loading());
    EXPECT_TRUE(button->refreshIcon()->turning());
    velmorant::testing::ControllerState::setManualRefreshStatus(main(), ReqStatus::SUCCESS);
    announce(home);
    EXPECT_FALSE(button->refreshIcon()->turning());
}
