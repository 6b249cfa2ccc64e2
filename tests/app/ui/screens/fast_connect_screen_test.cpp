// The provider choice and the search's progress page, on the shown root view.
#include "ui/screens/fast_connect/fast_connect_screen.h"

#include "data/datastores/local/singletons.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/toast_layer.h"

#include "support/controller_state.h"
#include "support/child_processes.h"
#include "support/engine_standin_fixture.h"
#include "support/screen_fixture.h"
#include "support/settings_store_fixture.h"
#include "support/virtual_clock.h"

#include <QLabel>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::ControllerState;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

namespace {

// Three providers with an icon code and a name per language. The third code names no shipped
// picture, so its row gets a letter tile.
LoginRp providers()
{
    const Json reply = {
        {"sim_isps", Json::array({Json{{"icon_code", "MCI"}, {"langs", {{"en", "Hamrah-e Aval"}, {"fa", "همراه اول"}}}},
                                  Json{{"icon_code", "MTN"}, {"langs", {{"en", "Irancell"}, {"fa", "ایرانسل"}}}},
                                  Json{{"icon_code", "../RTL"}, {"langs", {{"en", "Rightel"}, {"fa", "رایتل"}}}}})}};
    // Wrapped under "data", the layer LoginRp::fromJson reads from.
    return LoginRp::fromJson(Json{{"data", reply}});
}

// True when every visible pixel of the picture is a shade of grey.
bool isGrey(const QPixmap &picture)
{
    const QImage image = picture.toImage();
    // Samples every third pixel each way. A pixel with alpha above 40 counts as coloured when red
    // and green, or green and blue, differ by more than 6: (120,128,125) differs by 8 and fails.
    // Nearly transparent pixels are skipped.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 40 && (std::abs(c.red() - c.green()) > 6 || std::abs(c.green() - c.blue()) > 6))
                return false;
        }
    return true;
}

// Toasts time out on the virtual clock, so their lifetime is moved forward with clock.advance; the
// providers are in the dashboard record before each test.
class FastConnect : public velmorant::testing::ScreenOver<velmorant::testing::SettingsStoreTest> {
protected:
    void SetUp() override
    {
        ScreenOver::SetUp();
        ToastLayer::setClock(&clock);
        ControllerState::setDashboard(main(), providers());
    }
    void TearDown() override
    {
        // The toast clock is set statically while the clock belongs to the fixture, so it is unset
        // before the fixture goes away.
        ToastLayer::setClock(nullptr);
        ScreenOver::TearDown();
    }
    std::vector<QString> toastTexts() const
    {
        std::vector<QString> texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts.push_back(toast->text());
        return texts;
    }
    velmorant::testing::VirtualClock clock;
};

} // namespace

TEST_F(FastConnect, ProvidersStayGreyUntilOneIsChosenAndRunLeftToRight)
{
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("fa")}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        FastConnectScreen *screen = open<FastConnectScreen>(QStringLiteral("/FAST_CONNECT_ROUTE"));
        ASSERT_NE(screen, nullptr);
        // Rows keep the reply's order, so index 1 is Irancell (MTN) in both languages.
        ASSERT_EQ(screen->rows().size(), 3u);
        EXPECT_EQ(screen->rows()[1]->nameLabel()->text(),
                  language == QLatin1String("fa") ? QStringLiteral("ایرانسل") : QStringLiteral("Irancell"));
        for (ProviderRow *row : screen->rows()) {
            // Rows run left to right even in Persian, picture first.
            EXPECT_EQ(row->layoutDirection(), Qt::LeftToRight);
            EXPECT_LT(row->findChild<QLabel *>()->x(), row->nameLabel()->x()) << "picture first, at the left";
            EXPECT_FALSE(row->chosen());
            EXPECT_TRUE(isGrey(row->findChild<QLabel *>()->pixmap()));
        }
        EXPECT_FALSE(screen->choice());
        EXPECT_FALSE(screen->connectButton()->enabledLook());
        render(QStringLiteral("fast_connect_none_") + language);

        // Without a choice the bolt answers with the toast and nothing else.
        QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
        // The only response is a single translated toast, and the route does not change.
        EXPECT_EQ(toastTexts(), std::vector<QString>{Localization::tr(QStringLiteral("selectYourNetwork"))});
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/FAST_CONNECT_ROUTE"));
        // Six seconds on the virtual clock let the toast expire.
        clock.advance(std::chrono::seconds(6));
        ASSERT_TRUE(settleUntil([&] { return toastTexts().empty(); }));

        QTest::mouseClick(screen->rows()[1], Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return screen->rows()[1]->chosen(); }));
        EXPECT_EQ(screen->choice()->iconCode, std::optional<std::string>("MTN"));
        EXPECT_FALSE(isGrey(screen->rows()[1]->findChild<QLabel *>()->pixmap())) << "the shipped picture in colour";
        EXPECT_FALSE(screen->rows()[0]->chosen());
        EXPECT_TRUE(screen->connectButton()->enabledLook());
        // The chosen row's name is drawn dark, 0x232323, and the others grey, 0x7A7A7A.
        EXPECT_EQ(screen->rows()[1]->nameLabel()->palette().color(QPalette::WindowText), QColor(0x23, 0x23, 0x23));
        EXPECT_EQ(screen->rows()[0]->nameLabel()->palette().color(QPalette::WindowText), QColor(0x7A, 0x7A, 0x7A));
        // A code that names no shipped picture gets a letter tile.
        QTest::mouseClick(screen->rows()[2], Qt::LeftButton);
        // Choosing the letter-tile row colours its tile too; choosing row 1 again afterwards makes
        // it the chosen row for the render.
        ASSERT_TRUE(settleUntil([&] { return screen->rows()[2]->chosen(); }));
        EXPECT_FALSE(isGrey(screen->rows()[2]->findChild<QLabel *>()->pixmap()));
        QTest::mouseClick(screen->rows()[1], Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return screen->rows()[1]->chosen(); }));
        render(QStringLiteral("fast_connect_chosen_") + language);

        // A new opening starts without a choice.
        Navigator::instance().pop();
        screen = open<FastConnectScreen>(QStringLiteral("/FAST_CONNECT_ROUTE"));
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(screen->choice());
        Navigator::instance().pop();
        // Back down to one route, so the next language starts from the same stack.
        ASSERT_TRUE(settleUntil([] { return Navigator::instance().stack().size() == 1; }));
    }
}

TEST_F(FastConnect, TheProgressLineNamesTheStepAndTheRoundedPercentage)
{
    struct Case {
        double progress;
        const char *key;
        const char *english;
        const char *persian;
    };
    for (const Case &c :
         {Case{0.0, "connectionTestingDes1", "0", "۰"}, Case{0.1, "connectionTestingDes1", "10", "۱۰"},
          Case{0.125, "connectionTestingDes2", "13", "۱۳"}, Case{0.25, "connectionTestingDes2", "25", "۲۵"},
          Case{0.7, "connectionTestingDes4", "70", "۷۰"}, Case{1.0, "connectionTestingDes5", "100", "۱۰۰"}}) {
        SCOPED_TRACE(c.progress);
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("fa")}) {
            useLanguage(language);
            const QString number = QString::fromUtf8(language == QLatin1String("fa") ? c.persian : c.english);
            EXPECT_EQ(progressLine(c.progress), Localization::tr(QString::fromLatin1(c.key)).toHtmlEscaped()
                                                    + QStringLiteral(" - <b>") + number + QStringLiteral("%</b>"));
        }
    }
}

TEST_F(FastConnect, TheProgressPageFollowsTheSearchAndItsButtonsStopIt)
{
    // The search's provider is set straight to Irancell in the dashboard record, matching the row
    // chosen below.
    ControllerState::setSearchProvider(main(), main().loginRp()->data->simIsps->at(1));
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("fa")}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        FastConnectScreen *choicePage = open<FastConnectScreen>(QStringLiteral("/FAST_CONNECT_ROUTE"));
        ASSERT_NE(choicePage, nullptr);
        QTest::mouseClick(choicePage->rows()[1], Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return choicePage->rows()[1]->chosen(); }));
        ControllerState::setSearchProgress(main(), 0.125);
        ControllerState::clearSearchLeft(main());
        FastConnectScreen2 *page = open<FastConnectScreen2>(QStringLiteral("/FAST_CONNECT2_ROUTE"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->providerLabel()->text(),
                  language == QLatin1String("fa") ? QStringLiteral("ایرانسل") : QStringLiteral("Irancell"));
        EXPECT_EQ(page->progressText()->text(), progressLine(0.125));
        EXPECT_DOUBLE_EQ(page->progressBar()->value(), 0.125);
        EXPECT_TRUE(page->wave()->running());
        // Compared in the wave's parent coordinates: the wave's bottom edge must not reach below
        // the connecting button's top.
        EXPECT_LE(page->wave()->geometry().bottom(),
                  page->connectingButton()->mapTo(page->wave()->parentWidget(), QPoint()).y())
            << "the wave leaves the bottom band free";

        // One update per tested server.
        ControllerState::setSearchProgress(main(), 0.7);
        // The count before the signal is kept, so a rise shows the page redrew for this change.
        const int updates = page->updateCount();
        Q_EMIT main().changed();
        ASSERT_TRUE(settleUntil([&] { return page->updateCount() > updates; }));
        EXPECT_EQ(page->progressText()->text(), progressLine(0.7));
        render(QStringLiteral("fast_connect_progress_") + language);

        // Back: the search is told to stop, the choice page shows again.
        QTest::keyClick(page, Qt::Key_Escape);
        // Escape acts as back: the controller is asked to stop, and the choice page returns with
        // its provider still chosen.
        ASSERT_TRUE(settleUntil([&] { return main().cancelPinging(); }));
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/FAST_CONNECT_ROUTE"));
        ASSERT_TRUE(settleUntil([&] { return choicePage->isVisible(); }));
        EXPECT_EQ(choicePage->choice()->iconCode, std::optional<std::string>("MTN")) << "the choice is still made";

        // The connecting button: stop, then home in place of every page, nothing connected.
        ControllerState::clearSearchLeft(main());
        page = open<FastConnectScreen2>(QStringLiteral("/FAST_CONNECT2_ROUTE"));
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(page->connectingButton(), Qt::LeftButton);
        EXPECT_TRUE(main().cancelPinging());
        // The button stops the search and replaces the whole stack with home, leaving the
        // connection status at its initial value.
        EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
        EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
    }
}

namespace {

// Two Xray servers tested for one provider only; their delay tests never answer.
class FastConnectSearch : public velmorant::testing::ScreenOver<velmorant::testing::EngineStandinTest> {
protected:
    // Two servers that test Irancell (MTN) and not Hamrah-e Aval (MCI), in one service group with
    // one country. The delay script is written before any search, so the first server test keeps
    // running until it is stopped.
    void SetUp() override
    {
        ScreenOver::SetUp();
        isVpnConnected() = false;
        Json servers = Json::array();
        for (const char *id : {"s-1", "s-2"})
            servers.push_back(
                Json{{"id", id},
                     {"name", id},
                     {"protocol_type", "v2ray_protocol"},
                     {"test_isps", {{"MTN", true}, {"MCI", false}}},
                     {"authorization_string", Json::array({Json{{"protocol", "freedom"}, {"tag", "proxy"}}})}});
        // Builds on the same provider reply and adds the service group to it.
        Json reply = providers().toJson()["data"];
        reply["Services"] =
            Json::array({Json{{"id", "g-x"},
                              {"name", "Xray"},
                              {"icon", "xray"},
                              {"countries", Json::array({Json{{"id", "c-1"}, {"code", "DEU"}, {"servers", servers}}})}}});
        ControllerState::setDashboard(main(), LoginRp::fromJson(Json{{"data", reply}}));
        ControllerState::setDashboardLoaded(main(), true);
        main().setProtocol(main().loginRp()->data->services->front());
        QFile script(QDir(tools.stateDir()).filePath(QStringLiteral("xray.delay")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("* silent\n");
    }
    static std::vector<QString> toastTexts()
    {
        std::vector<QString> texts;
        for (QLabel *toast : ToastLayer::global()->toasts())
            texts.push_back(toast->text());
        return texts;
    }
};

} // namespace

TEST_F(FastConnectSearch, AProviderWithoutServersGetsTheToastAndACancelledSearchConnectsNothing)
{
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    FastConnectScreen *screen = open<FastConnectScreen>(QStringLiteral("/FAST_CONNECT_ROUTE"));
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->rows()[0], Qt::LeftButton); // Hamrah-e Aval: no server tested for it
    ASSERT_TRUE(settleUntil([&] { return screen->rows()[0]->chosen(); }));
    // With no server testing this provider, the bolt shows the toast naming it and stays on the
    // choice page.
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([] { return !toastTexts().empty(); }));
    EXPECT_EQ(toastTexts().back(),
              Localization::tr(QStringLiteral("noCompatibleConnectionFound"), {QStringLiteral("Hamrah-e Aval")}));
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/FAST_CONNECT_ROUTE"));

    // Irancell: the search opens its progress page and tests one server at a time.
    QTest::mouseClick(screen->rows()[1], Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return screen->rows()[1]->chosen(); }));
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    FastConnectScreen2 *page = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        page = AppState::globalContext()->findChild<FastConnectScreen2 *>();
        return page && page->isVisible();
    }));
    EXPECT_EQ(page->providerLabel()->text(), QStringLiteral("Irancell"));
    // Both servers test Irancell, so both become candidates.
    EXPECT_EQ(main().pingCandidates().size(), 2u);
    ASSERT_TRUE(spinUntil([] { return velmorant::testing::hasChildProcesses(); }, kWait)) << "the first test runs";
    // While the first test runs without answering, the page still shows 0%.
    EXPECT_EQ(page->progressText()->text(), progressLine(0));

    // The user stops it: home in place of every page, the test ended, nothing connected.
    QTest::mouseClick(page->connectingButton(), Qt::LeftButton);
    EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
    ASSERT_TRUE(settleUntil([] { return !velmorant::testing::hasChildProcesses(); }, kWait));
    EXPECT_FALSE(main().isSearching());
    EXPECT_TRUE(main().pingCandidates().empty());
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL);
    // Stopping leaves no connection attempt: no privileged engine start and no fastest-config
    // flag.
    EXPECT_TRUE(tools.callsOf(QStringLiteral("sudo")).empty()) << "no engine was started for a connection";
    EXPECT_FALSE(SharedStore::getIsCurrentConfigFastest());
}
