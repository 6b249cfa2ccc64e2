// The server list against a dashboard served by the account stand-in: the
// selected country open, the dashboard's order after a refresh, the fastest
// entry, taps on rows, the statistics dialog and a long list updated often.
#include "ui/screens/screen_parts.h"
#include "ui/screens/servers/server_screen.h"
#include "ui/screens/servers/server_stats_dialog.h"

#include "data/datastores/local/singletons.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/dialog_host.h"

#include "support/account_service_fixture.h"
#include "support/child_processes.h"
#include "support/controller_state.h"
#include "support/engine_standin_fixture.h"
#include "ui/widgets/app_card.h"

#include "support/screen_fixture.h"
#include "support/test_key_material.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

namespace velmorant {
// Printer used by gtest for a row target, so a failing comparison of focus targets reads like "row
// 1 speed icon" instead of raw bytes.
void PrintTo(const ServerRowsView::Target &target, std::ostream *out)
{
    *out << "row " << target.row << (target.speed ? " speed icon" : "");
}
} // namespace velmorant

using namespace velmorant;
using json::Json;
using velmorant::testing::ControllerState;
using velmorant::testing::runTask;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;
using velmorant::testing::TestKeys;

namespace {

// The rows of an open section once the page has laid them out.
ServerRowsView *laidOut(ServerScreen *screen, std::size_t section)
{
    ServerRowsView *rows = screen->sections().at(section)->rows();
    // Waits through the event loop until the view is shown with a nonzero size, since row
    // rectangles mean nothing before that; a timeout is recorded as a failure, but the rows are
    // still returned.
    EXPECT_TRUE(settleUntil([&] { return rows->isVisible() && rows->height() > 0 && rows->width() > 0; }));
    return rows;
}

// An Xray server given as its outbound objects, the proxy among them.
Json v2rayServer(const std::string &id, const std::string &name, const std::string &host = "127.0.0.1", int port = 443)
{
    // The proxy outbound is a vless entry with one user and no encryption; host and port default
    // to the loopback host and 443.
    const Json proxy = {
        {"protocol", "vless"},
        {"tag", "proxy"},
        {"settings",
         {{"vnext", Json::array({Json{{"address", host},
                                      {"port", port},
                                      {"users", Json::array({Json{{"id", "0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa"},
                                                                  {"encryption", "none"}}})}}})}}}};
    // The authorization string is an array of outbounds: the proxy first, then a freedom outbound
    // tagged direct.
    return {{"id", id},
            {"name", name},
            {"protocol_type", "v2ray_protocol"},
            {"authorization_string", Json::array({proxy, Json{{"protocol", "freedom"}, {"tag", "direct"}}})}};
}

Json country(const std::string &id, const std::string &code, const std::string &english, const std::string &persian,
             Json servers)
{
    Json entry = {
        {"id", id}, {"code", code}, {"icon_path", "https://icons.test/" + code + ".svg"}, {"servers", std::move(servers)}};
    // An empty English name leaves out the translations entirely; that is how the unknown code
    // gets no name of its own and is titled "Other" by the page.
    if (!english.empty())
        entry["country_name_translations"] = {{"en", english}, {"fa", persian}};
    return entry;
}

// Three countries, the middle one holding tags, colours and a picture word;
// the last one with a code that names no country.
Json serverDashboard(const std::string &suffix = "")
{
    // ":ic_flash" is the picture word; the suffix goes after it, so a refresh can rename every
    // server and still keep the picture word.
    Json tagged = v2rayServer("s-fra-2", "Frankfurt 2 :ic_flash" + suffix);
    // Status colours become row dots, e.g. "#D32F2F" on the slow server is later checked as
    // QColor(0xD3, 0x2F, 0x2F).
    tagged["status_color"] = "#2EA043";
    tagged["tags"] = Json::array({Json{{"translations", {{"en", "Streaming"}, {"fa", "استریم"}}}},
                                  Json{{"translations", {{"en", "Gaming"}, {"fa", "بازی"}}}}});
    Json slow = v2rayServer("s-fra-1", "Frankfurt 1" + suffix);
    slow["status_color"] = "#D32F2F";
    // The order is the Netherlands, Germany (slow, then tagged), then the unnamed code; tests
    // reach servers by these indexes, e.g. select(1, 1) is "Frankfurt 2".
    Json countries = Json::array({
        country("c-nld", "NLD", "Netherlands", "هلند", Json::array({v2rayServer("s-ams-1", "Amsterdam 1" + suffix)})),
        country("c-deu", "DEU", "Germany", "آلمان", Json::array({slow, tagged})),
        country("c-xxx", "QQQ", "", "", Json::array({v2rayServer("s-q-1", "Q 1" + suffix)})),
    });
    // The reply holds a token, one group "g-x", a user with a non-empty name and two SIM
    // providers, whose icon codes the statistics dialog matches against a server's isps.
    return {
        {"token", "tok-dash"},
        {"Services", Json::array({Json{{"id", "g-x"}, {"name", "Xray"}, {"icon", "xray"}, {"countries", countries}}})},
        {"User", {{"id", "u1"}, {"username", "ali"}}},
        {"sim_isps", Json::array({Json{{"icon_code", "MCI"}, {"langs", {{"en", "Hamrah-e Aval"}, {"fa", "همراه اول"}}}},
                                  Json{{"icon_code", "MTN"}, {"langs", {{"en", "Irancell"}, {"fa", "ایرانسل"}}}}})}};
}

// Screen fixture over the account service fixture; the empty-username flag is cleared on both
// ends, so one test's setting cannot reach the next.
class ServerList : public velmorant::testing::ScreenOver<velmorant::testing::AccountServiceTest> {
protected:
    void SetUp() override
    {
        ScreenOver::SetUp();
        hasEmptyUsername() = false;
    }
    void TearDown() override
    {
        hasEmptyUsername() = false;
        ScreenOver::TearDown();
    }

    // Serves the dashboard and fetches it as the home screen's server row does
    // when it opens the list; the group stays selected.
    void serve(const Json &reply)
    {
        // Registers the encrypted dashboard reply under the API's dashboard path, using the test
        // settings key and IV.
        service.setPayloadReply(kApi + QStringLiteral("/dashboard"), QByteArray::fromStdString(reply.dump()),
                                TestKeys::settingsKey().toUtf8(), TestKeys::settingsIv().toUtf8());
        // forceFetch skips any cached dashboard and navigate=false keeps the current route;
        // servers are refreshed only once a dashboard exists, so the first serve loads it and
        // later ones refresh it.
        FetchDataOptions refresh;
        refresh.forceFetch = true;
        refresh.navigate = false;
        refresh.refreshServers = main().loginRp().has_value();
        runTask(main().fetchData(refresh));
        // A failed fetch, or a group that does not default to the first service, stops the test
        // here before later steps give misleading results.
        ASSERT_EQ(main().dashboardStatus(), ReqStatus::SUCCESS);
        ASSERT_EQ(main().selectedProtocol()->id, main().loginRp()->data->services->front().id);
    }
    // Reads from the controller's selected group, so the indexes follow the dashboard served last.
    VpnService serverOf(std::size_t countryIndex, std::size_t serverIndex) const
    {
        return main().selectedProtocol()->countries->at(countryIndex).servers->at(serverIndex);
    }
    void select(std::size_t countryIndex, std::size_t serverIndex)
    {
        main().setVpnService(serverOf(countryIndex, serverIndex));
    }

    // Pushes the server list route over whatever the navigator holds and returns the page, or null
    // if it did not open.
    ServerScreen *openList() { return open<ServerScreen>(QStringLiteral("/NODE_SELECTION_ROUTE")); }
    // The list over the home page, the Netherlands' server selected and Germany opened too.
    ServerScreen *openOverHomeWithGermanyOpen()
    {
        serve(serverDashboard());
        select(0, 0);
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        ServerScreen *screen = openList();
        // Section 1 is Germany; the selected server lies in section 0, so two sections end up
        // open.
        if (screen)
            screen->sections()[1]->setExpanded(true);
        return screen;
    }

    // Section titles in the order the page shows them.
    static QStringList titles(ServerScreen *screen)
    {
        QStringList names;
        for (ServerExpansionList *section : screen->sections())
            names << section->title();
        return names;
    }
    // The names the rows show, every section's, in order.
    static QStringList rowNames(ServerScreen *screen)
    {
        QStringList names;
        for (ServerExpansionList *section : screen->sections()) {
            ServerRowsView *rows = section->rows();
            // count() and face() cover closed sections too, so every server's shown name is listed
            // even where no row widget was built.
            for (std::size_t i = 0; i < rows->count(); ++i)
                names << rows->face(i).shownName;
        }
        return names;
    }
    static void tapRow(ServerScreen *screen, std::size_t section, std::size_t row)
    {
        ServerRowsView *rows = laidOut(screen, section);
        // Clicks the centre of the row's rectangle, in the view's own coordinates.
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(row).center());
    }

    VpnServiceStatsDialog *dialog() const
    {
        // The top layer of the app's dialog host, or null when no layer is open or the top one is
        // not a statistics dialog.
        const std::vector<Layer *> layers = qobject_cast<App *>(AppState::globalContext())->dialogHost()->layers();
        return layers.empty() ? nullptr : qobject_cast<VpnServiceStatsDialog *>(layers.back());
    }
};

} // namespace

TEST_F(ServerList, OpensOnTheSelectedCountryAndKeepsTheDashboardsOrderAcrossARefresh)
{
    serve(serverDashboard());
    select(1, 1); // Frankfurt 2, in the second country
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(titles(screen), QStringList({"Netherlands", "Germany", "Other"}))
        << "no translations for the unknown code";
    // Only the open section builds rows up front: 0, 2 and 0 for the three sections.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(screen->sections()[i]->builtRows(), i == 1 ? 2u : 0u) << "rows only for the open section, " << i;
    EXPECT_EQ(rowNames(screen), QStringList({"Amsterdam 1", "Frankfurt 1", "Frankfurt 2 :ic_flash", "Q 1"}));
    // Only the section of the selected server starts out expanded.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(screen->sections()[i]->isExpanded(), i == 1) << i;

    ServerRowsView *germany = screen->sections()[1]->rows();
    EXPECT_EQ(germany->face(0).dot, QColor(0xD3, 0x2F, 0x2F));
    // The Netherlands' server has no status_color, so its face carries no dot.
    EXPECT_EQ(screen->sections()[0]->rows()->face(0).dot, std::nullopt) << "no status colour, no dot";
    EXPECT_EQ(germany->face(1).tags, QStringList({"Streaming", "Gaming"}));
    render(QStringLiteral("server_list_en"));

    // The user closes Germany and opens the Netherlands; a refresh with new
    // names keeps both, and the order.
    QTest::mouseClick(screen->sections()[1]->header(), Qt::LeftButton);
    QTest::mouseClick(screen->sections()[0]->header(), Qt::LeftButton);
    // A second serve renames every server with " new"; selecting Frankfurt 2 again keeps it the
    // selection over the refreshed data.
    serve(serverDashboard(" new"));
    select(1, 1);
    // The page takes the new data over later turns of the loop, so the test waits for the first
    // German row to show its new name.
    ASSERT_TRUE(settleUntil([&] { return germany->face(0).shownName == QStringLiteral("Frankfurt 1 new"); }));
    EXPECT_EQ(titles(screen), QStringList({"Netherlands", "Germany", "Other"}));
    EXPECT_EQ(rowNames(screen),
              QStringList({"Amsterdam 1 new", "Frankfurt 1 new", "Frankfurt 2 :ic_flash new", "Q 1 new"}));
    // The sections the user opened and closed survive the refresh instead of resetting to the
    // selected server's section.
    EXPECT_TRUE(screen->sections()[0]->isExpanded());
    EXPECT_FALSE(screen->sections()[1]->isExpanded());

    // Persian: names in Persian digits, the picture word kept as a picture, mirrored.
    useLanguage(QStringLiteral("fa"));
    // The old page is popped and a new one opened, so the list is built again in Persian.
    Navigator::instance().pop();
    screen = openList();
    ASSERT_NE(screen, nullptr);
    // The unknown code still reads "Other", since it has no translations to switch to.
    EXPECT_EQ(titles(screen), QStringList({"هلند", "آلمان", "Other"}));
    ServerRowsView *persian = laidOut(screen, 1);
    const ServerRowFace &tagged = persian->face(1);
    // Digits in the name become Persian digits, "2" turning into "۲", while the picture word keeps
    // its text.
    EXPECT_EQ(tagged.shownName, QStringLiteral("Frankfurt ۲ :ic_flash new"));
    EXPECT_EQ(tagged.tags, QStringList({"استریم", "بازی"}));
    const QList<CustomEmojiText::Item> &items = tagged.nameItems;
    // The name splits into four items; the third is the picture word, drawn with a clear
    // background.
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[2].picture);
    EXPECT_TRUE(items[2].clearBackground);
    EXPECT_EQ(persian->layoutDirection(), Qt::RightToLeft);
    // In right-to-left rows the speed icon lies in the left half and the dot in the right half.
    EXPECT_LT(persian->speedRect(1).right(), persian->rowRect(1).center().x()) << "the speed icon stands at the left";
    EXPECT_GT(persian->dotRect(1).left(), persian->rowRect(1).center().x()) << "the dot at the right";
    // The margins are mirrored with the row: 12 before the dot, 4 after the speed icon.
    EXPECT_EQ(persian->rowRect(1).right() - persian->dotRect(1).right(), 12);
    EXPECT_EQ(persian->speedRect(1).left() - persian->rowRect(1).left(), 4);
    render(QStringLiteral("server_list_fa"));
}

TEST_F(ServerList, TheFastestEntryFollowsTheFamilyAndTheUserName)
{
    serve(serverDashboard());
    // Each case gives the selected server's protocol family, the empty-username flag and whether
    // the fastest entry should show.
    struct Case {
        ProtocolType family;
        bool emptyUsername;
        bool shown;
    };
    // Only v2ray and sing-box with a non-empty user name show the entry; every other family here,
    // and an empty user name, hide it.
    for (const Case &c :
         {Case{ProtocolType::v2ray_protocol, false, true}, Case{ProtocolType::singbox_protocol, false, true},
          Case{ProtocolType::openconnect_protocol, false, false}, Case{ProtocolType::mieru_protocol, false, false},
          Case{ProtocolType::naive_protocol, false, false}, Case{ProtocolType::ww_protocol, false, false},
          Case{ProtocolType::v2ray_protocol, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.family));
        SCOPED_TRACE(c.emptyUsername);
        VpnService selected = serverOf(0, 0);
        // Only the copy's family changes; the servers in the group stay as served.
        selected.protocolType = c.family;
        main().setVpnService(selected);
        hasEmptyUsername() = c.emptyUsername;
        ServerScreen *screen = openList();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->fastestEntry()->isVisible(), c.shown);
        // Pops the list and waits until only the page below remains, so the next case opens a
        // fresh list.
        Navigator::instance().pop();
        ASSERT_TRUE(settleUntil([&] { return Navigator::instance().stack().size() == 1; }));
    }

    hasEmptyUsername() = false;
    select(0, 0);
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    // Copied before the tap, so the comparison does not read a selection the tap could replace.
    const VpnService before = *main().selectedVpnService();
    QTest::mouseClick(screen->fastestEntry()->findChild<AppCardRipple *>(), Qt::LeftButton);
    // The entry opens the fast connect page.
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/FAST_CONNECT_ROUTE"));
    EXPECT_EQ(main().selectedVpnService()->id, before.id) << "the entry itself selects nothing";
}

TEST_F(ServerList, TappingTheSelectedServerOnlyGoesBackAnotherIsSelectedWithoutTheFastestFlags)
{
    serve(serverDashboard());
    // Frankfurt 1, which is row 0 of Germany in section 1.
    select(1, 0);
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    // Both fastest flags are set, so the test can tell whether a tap counted as a choice.
    SharedStore::setIsCurrentConfigFastest(true);
    SharedStore::setIsCurrentConfigBalancerFastest(true);

    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    // Tapping the selected row pops back and leaves both flags as they were.
    tapRow(screen, 1, 0);
    EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
    EXPECT_TRUE(SharedStore::getIsCurrentConfigFastest()) << "nothing was chosen";
    EXPECT_TRUE(SharedStore::getIsCurrentConfigBalancerFastest());

    // Connecting (not yet connected): the selection changes, no toggle runs.
    ControllerState::setVpnStatus(main(), ReqStatus::LOADING);
    screen = openList();
    ASSERT_NE(screen, nullptr);
    // The Netherlands' section starts closed, since the selection is in Germany, so it is opened
    // before its row is tapped.
    screen->sections()[0]->setExpanded(true);
    tapRow(screen, 0, 0);
    EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-ams-1"));
    EXPECT_EQ(SharedStore::getSelectedVpnService()->id, std::optional<std::string>("s-ams-1"));
    EXPECT_FALSE(SharedStore::getIsCurrentConfigFastest());
    EXPECT_FALSE(SharedStore::getIsCurrentConfigBalancerFastest());
    EXPECT_EQ(main().vpnStatus(), ReqStatus::LOADING);
    EXPECT_FALSE(main().isStopping());
}

TEST_F(ServerList, ARowTappedBeforeThePageFollowedNewDataChoosesTheServerItShows)
{
    ServerScreen *screen = openOverHomeWithGermanyOpen();
    ASSERT_NE(screen, nullptr);
    ServerRowsView *rows = laidOut(screen, 1);
    // Row 0 shows Frankfurt 1 before the controller's data changes.
    ASSERT_EQ(rows->face(0).shownName, QStringLiteral("Frankfurt 1"));

    // The controller's copy changes order and loses a server before the page hears of it.
    Protocols group = *main().selectedProtocol();
    // Germany's servers are reversed in a copy of the group and handed to the controller without
    // the page rebuilding, so row 0 still shows Frankfurt 1 while the controller's index 0 is now
    // Frankfurt 2.
    std::vector<VpnService> &germany = *group.countries->at(1).servers;
    std::reverse(germany.begin(), germany.end());
    ControllerState::setGroup(main(), group);
    // The tap resolves the server the row shows, not the controller's entry at the same index.
    tapRow(screen, 1, 0);
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-fra-1"))
        << "the shown server, not the place";

    // A page opened after the pop reads the reversed order, so its row 0 shows Frankfurt 2.
    screen = openList();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(laidOut(screen, 1)->face(0).shownName, QStringLiteral("Frankfurt 2 :ic_flash"));
    group = *main().selectedProtocol();
    std::vector<VpnService> &shorter = *group.countries->at(1).servers;
    // Drops Frankfurt 2, so the shown row names a server the controller no longer has.
    shorter.erase(shorter.begin());
    ControllerState::setGroup(main(), group);
    // With the shown server gone the tap is ignored: the page stays open and the selection stays
    // Frankfurt 1.
    tapRow(screen, 1, 0);
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/NODE_SELECTION_ROUTE")) << "a server gone: no tap";
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-fra-1"));
}

TEST_F(ServerList, TabWalksRowsAndSpeedIconsAndAPressCountsOnlyWhereItBegan)
{
    ServerScreen *screen = openOverHomeWithGermanyOpen();
    ASSERT_NE(screen, nullptr);
    ServerRowsView *rows = laidOut(screen, 1);
    using Target = ServerRowsView::Target;

    // Let go over another row, or over the row after pressing its speed icon: no tap.
    QTest::mousePress(rows, Qt::LeftButton, {}, rows->rowRect(0).center());
    // Pressing row 0 and letting go over row 1 is not a tap; a press counts only where it is
    // released.
    QTest::mouseRelease(rows, Qt::LeftButton, {}, rows->rowRect(1).center());
    // Pressing the speed icon and letting go over its row body opens neither the dialog nor a
    // choice.
    QTest::mousePress(rows, Qt::LeftButton, {}, rows->speedRect(1).center());
    QTest::mouseRelease(rows, Qt::LeftButton, {}, rows->rowRect(1).center());
    EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/NODE_SELECTION_ROUTE"));
    EXPECT_EQ(dialog(), nullptr);

    // Each row, then its speed icon; past the last one the focus moves on.
    rows->clearFocus();
    // Focusing with the Tab reason after clearing focus starts the walk at the first target.
    rows->setFocus(Qt::TabFocusReason);
    std::vector<Target> walk;
    // At most five steps; the loop stops early once the view reports no focused target.
    for (int step = 0; step < 5 && rows->focusedTarget(); ++step) {
        walk.push_back(*rows->focusedTarget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Two rows with two targets each, row then speed icon; the fifth Tab left the view.
    EXPECT_EQ(walk, (std::vector<Target>{{0, false}, {0, true}, {1, false}, {1, true}}));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(rows->hasFocus());
    // Backtab from the next widget enters at the last target.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(rows->focusedTarget(), (Target{1, true})) << "back in from below: the last speed icon";
    // Three Backtabs walk from {1, true} back to {0, false}.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(rows, Qt::Key_Backtab);
    ASSERT_EQ(rows->focusedTarget(), (Target{0, false}));

    // Return on a focused row acts as a tap: Frankfurt 1 replaces the Netherlands' server and the
    // page pops.
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-fra-1"));
}

TEST_F(ServerList, TwoHundredServersUpdatedEverySecondKeepTheScrollPosition)
{
    // Two hundred servers in one country, named by their index.
    Json servers = Json::array();
    for (int i = 0; i < 200; ++i)
        servers.push_back(v2rayServer("s-" + std::to_string(i), "Server " + std::to_string(i)));
    Json reply = serverDashboard();
    reply["Services"][0]["countries"] = Json::array({country("c-deu", "DEU", "Germany", "آلمان", servers)});
    serve(reply);
    select(0, 0);
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    QScrollBar *bar = screen->list()->verticalScrollBar();
    ServerRowsView *watched = screen->sections()[0]->rows();
    // Waits until every row is built and the list is tall enough to scroll a range of over 2000
    // pixels.
    ASSERT_TRUE(settleUntil([&] { return !watched->building() && bar->maximum() > 2000; }));
    // Scrolls to the middle, away from both ends, where a reset or a clamp would show.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    // Faces made so far, to count how many each update remakes.
    const std::size_t facesMade = watched->facesMade();

    for (int second = 0; second < 5; ++second) {
        Json changed = reply;
        // Server 100's colour flips between red and green and server 101 is renamed each second,
        // so every update changes exactly two rows.
        changed["Services"][0]["countries"][0]["servers"][100]["status_color"] = second % 2 ? "#D32F2F" : "#2EA043";
        changed["Services"][0]["countries"][0]["servers"][101]["name"] = "Server 101 load " + std::to_string(second);
        serve(changed);
        select(0, 0);
        const QString name = QStringLiteral("Server 101 load %1").arg(second);
        // Waits for the renamed row, then one more pass of events before the scroll position is
        // checked.
        ASSERT_TRUE(settleUntil([&] { return watched->face(101).shownName == name; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), position) << "second " << second;
    }
    EXPECT_EQ(screen->sections()[0]->rows(), watched) << "rows are kept, not rebuilt";
    // Five updates of two rows each: ten faces.
    EXPECT_EQ(watched->facesMade(), facesMade + 10) << "each update remade only its two changed rows";
    // The last second is 4, even, so the colour is green.
    EXPECT_EQ(watched->face(100).dot, QColor(0x2E, 0xA0, 0x43)) << "the last update's colour";

    // The keyboard coming back from below shows the last row's speed icon.
    watched->setFocus(Qt::BacktabFocusReason);
    // Focus entering from below scrolls the list so that the last row's speed icon, mapped into
    // the viewport, lies inside it.
    const QRect last = watched->speedRect(199).translated(watched->mapTo(screen->list()->viewport(), QPoint()));
    EXPECT_TRUE(screen->list()->viewport()->rect().contains(last)) << last.y();
}

// A long country: its top rows are there for the first frame, the rest come
// over later turns of the loop, and a new list that lands meanwhile is the one
// the rows end on.
TEST_F(ServerList, ALongCountryShowsItsTopAtOnceAndTheRestOverLaterTurns)
{
    // Makes count servers, ids and names numbered from 0, each followed by the suffix.
    const auto servers = [](int count, const std::string &suffix) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(v2rayServer("s-" + std::to_string(i) + suffix, "Server " + std::to_string(i) + suffix));
        return list;
    };
    Json reply = serverDashboard();
    reply["Services"][0]["countries"] = Json::array({country("c-deu", "DEU", "Germany", "آلمان", servers(600, ""))});
    serve(reply);
    select(0, 0);
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    ServerRowsView *rows = screen->sections()[0]->rows();
    // Right after opening six hundred servers the view is still building: some rows exist but not
    // all, and the first is already right.
    ASSERT_TRUE(rows->building());
    ASSERT_GT(rows->count(), 0u);
    EXPECT_LT(rows->count(), 600u) << "not every face in the turn that opened the list";
    EXPECT_EQ(rows->face(0).shownName, QStringLiteral("Server 0"));

    ASSERT_TRUE(settleUntil([&] { return !rows->building(); }));
    ASSERT_EQ(rows->count(), 600u);
    for (const std::size_t row : {std::size_t{0}, std::size_t{300}, std::size_t{599}})
        EXPECT_EQ(rows->face(row).shownName, QStringLiteral("Server %1").arg(row)) << row;
    // The row pitch, from the tops of the first two rows.
    const int rowHeight = rows->rowRect(1).top() - rows->rowRect(0).top();
    ASSERT_GT(rowHeight, 0);
    // The view's height is exactly count times the pitch, e.g. 600 rows.
    EXPECT_TRUE(settleUntil([&] { return rows->height() == 600 * rowHeight; }))
        << "the list's height covers every row: " << rows->height();

    // A shorter list while the rows of a longer one are still being made:
    // rows past its end and rows of both older lists are gone once it is made.
    const Json longer = servers(700, " a");
    const Json shorter = servers(500, " b");
    auto rowsOf = [&](const Json &list) {
        auto made = std::make_shared<std::vector<VpnService>>();
        for (const Json &server : list)
            made->push_back(VpnService::fromJson(server));
        return made;
    };
    // A list of seven hundred starts a rebuild; row 0 is remade at once while row 599 still shows
    // the previous list.
    rows->setServers(rowsOf(longer));
    ASSERT_TRUE(rows->building());
    EXPECT_EQ(rows->face(0).shownName, QStringLiteral("Server 0 a"));
    EXPECT_EQ(rows->face(599).shownName, QStringLiteral("Server 599")) << "not yet remade";
    // A list of five hundred replaces it mid-build; at the end only its names remain, and no row
    // past 499.
    rows->setServers(rowsOf(shorter));
    ASSERT_TRUE(settleUntil([&] { return !rows->building(); }));
    ASSERT_EQ(rows->count(), 500u);
    for (const std::size_t row : {std::size_t{0}, std::size_t{250}, std::size_t{499}})
        EXPECT_EQ(rows->face(row).shownName, QStringLiteral("Server %1 b").arg(row)) << row;
    EXPECT_TRUE(settleUntil([&] { return rows->height() == 500 * rowHeight; }))
        << "the height follows the shorter list: " << rows->height();
}

TEST_F(ServerList, TheStatisticsDialogShowsItsRowsAndFollowsTheDelay)
{
    serve(serverDashboard());
    select(1, 1);
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);

    for (const QString &language : {QStringLiteral("en"), QStringLiteral("fa")}) {
        SCOPED_TRACE(language.toStdString());
        // Switching the language updates the page behind the dialog, counted by updateCount.
        const int updates = screen->updateCount();
        useLanguage(language);
        ASSERT_TRUE(settleUntil([&] { return screen->updateCount() > updates; })) << "the page behind in the language";
        // A server with a static ip, a loopback host, a green status with texts and isps where MTN
        // is true, an unknown code true and MCI false.
        VpnService server = serverOf(1, 1);
        server.ipType = "Static";
        server.config.host = "127.0.0.1";
        server.statusColor = "#2EA043";
        server.statusColorTranslations = Json{{"en", "Excellent"}, {"fa", "عالی"}};
        server.isps = Json{{"MTN", true}, {"UNLISTED", true}, {"MCI", false}};
        // A delay of 57 is set before the dialog opens, so the dialog starts on its result.
        ControllerState::setServerDelay(main(), 57);
        AppDialogs::showVpnServiceStatsDialog(screen, QStringLiteral("Germany"), QStringLiteral("de"), server);
        VpnServiceStatsDialog *stats = dialog();
        ASSERT_NE(stats, nullptr);
        // Expected labels: country, quality (the colour has its texts), ping, ip (static) and
        // compatibility, in this order.
        QStringList expected;
        for (const char *key : {"country", "quality", "ping", "ip", "compatibility"})
            expected << Localization::tr(QString::fromLatin1(key));
        EXPECT_EQ(stats->rowLabels(), expected);
        // The address resolves over later turns; in Persian its digits show as Persian digits.
        const QString digits =
            language == QLatin1String("fa") ? QStringLiteral("۱۲۷.۰.۰.۱") : QStringLiteral("127.0.0.1");
        ASSERT_TRUE(spinUntil([&] { return stats->addressValue()->text() == digits; }));
        EXPECT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Result);
        EXPECT_EQ(stats->delayNumber()->text(),
                  language == QLatin1String("fa") ? QStringLiteral("۵۷") : QStringLiteral("57"));
        auto *providers = stats->valueOf(QStringLiteral("compatibility"));
        // MTN shows a check and MCI a minus; the unlisted code has no line because the dashboard's
        // sim_isps do not name it.
        for (const auto &[code, mark] :
             {std::pair{"MTN", CircleBadge::Mark::Check}, std::pair{"MCI", CircleBadge::Mark::Minus}}) {
            auto *line = providers->findChild<QWidget *>(QStringLiteral("provider_") + QLatin1String(code));
            ASSERT_NE(line, nullptr) << code;
            EXPECT_EQ(line->findChild<CircleBadge *>()->mark(), mark) << code;
        }
        EXPECT_EQ(providers->findChild<QWidget *>(QStringLiteral("provider_UNLISTED")), nullptr) << "unknown: no room";

        // "ms" stands right of the number in both directions; the labels at the end side.
        QLabel *unit = nullptr;
        // Finds the "ms" label among the children of the delay's page.
        for (QLabel *label : stats->delayValue()->findChildren<QLabel *>())
            if (label->text() == QLatin1String("ms"))
                unit = label;
        ASSERT_NE(unit, nullptr);
        EXPECT_GT(unit->mapTo(stats, QPoint()).x(), stats->delayNumber()->mapTo(stats, QPoint()).x());
        auto *label = stats->findChild<QLabel *>(QStringLiteral("label_country"));
        // Labels sit right of their values only in Persian.
        const bool labelRight =
            label->mapTo(stats, QPoint()).x() > stats->valueOf(QStringLiteral("country"))->mapTo(stats, QPoint()).x();
        EXPECT_EQ(labelRight, language == QLatin1String("fa"));
        render(QStringLiteral("server_stats_") + language);

        // Waiting, failed, retried: each as the controller announces it.
        ControllerState::setServerDelay(main(), 0);
        // 0 shows the waiting page and -1 the retry page; the dialog reads the delay when the
        // controller emits changed.
        Q_EMIT main().changed();
        EXPECT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Waiting);
        ControllerState::setServerDelay(main(), -1);
        Q_EMIT main().changed();
        ASSERT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Retry);
        render(QStringLiteral("server_stats_retry_") + language);

        // A tap on the card keeps the dialog; a tap outside closes it.
        QTest::mouseClick(stats, Qt::LeftButton, {}, stats->card()->geometry().center());
        // A click inside the card keeps the dialog; a click at (5, 5), outside the card, closes
        // it, and the QPointer turns null once it is deleted.
        EXPECT_EQ(dialog(), stats);
        QPointer<VpnServiceStatsDialog> gone = stats;
        QTest::mouseClick(stats, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(settleUntil([&] { return gone.isNull(); }));
    }
}

TEST_F(ServerList, TheDialogsRowsDependOnTheServer)
{
    serve(serverDashboard());
    select(0, 0);
    ServerScreen *screen = openList();
    ASSERT_NE(screen, nullptr);
    // Each case names a change to the Netherlands' server, the labels expected after it and the
    // address text when the dialog has an address row.
    struct Case {
        const char *name;
        std::function<void(VpnService &)> change;
        QStringList keys;
        QString address;
    };
    // The plain server has no status colour and no ip type, so only country, ping and
    // compatibility show; without a proxy outbound, or for openconnect, ping goes too, and a
    // colour alone adds no quality row.
    const std::vector<Case> cases = {
        {"plain", [](VpnService &) {}, {"country", "ping", "compatibility"}, {}},
        {"no proxy outbound",
         [](VpnService &s) { s.config.v2rayCoreConfig->customOutbounds = R"([{"protocol":"freedom","tag":"direct"}])"; },
         {"country", "compatibility"},
         {}},
        {"colour without its texts",
         [](VpnService &s) { s.statusColor = "#2EA043"; },
         {"country", "ping", "compatibility"},
         {}},
        {"dynamic address",
         [](VpnService &s) {
             // A dynamic type shows its English translation as the address text.
             s.ipType = "DYNAMIC";
             s.ipTypeTranslations = Json{{"en", "Changes daily"}};
         },
         {"country", "ping", "ip", "compatibility"},
         "Changes daily"},
        {"other address kind", [](VpnService &s) { s.ipType = "floating"; }, {"country", "ping", "ip", "compatibility"}, ""},
        // An address resolves to itself: shown at once, never an empty row.
        {"static address, the configuration's host an address",
         [](VpnService &s) {
             // A lower-case "static" type whose host is already an address shows that host as is.
             s.ipType = "static";
             s.config.host = "192.0.2.7";
         },
         {"country", "ping", "ip", "compatibility"},
         "192.0.2.7"},
        {"static address, the host only in the server's address",
         [](VpnService &s) {
             // "Static" with no host in the configuration falls back to the server's address
             // field.
             s.ipType = "Static";
             s.config.host.reset();
             s.address = "127.0.0.1";
         },
         {"country", "ping", "ip", "compatibility"},
         "127.0.0.1"},
        {"openconnect",
         [](VpnService &s) { s.protocolType = ProtocolType::openconnect_protocol; },
         {"country", "compatibility"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnService server = serverOf(0, 0);
        c.change(server);
        AppDialogs::showVpnServiceStatsDialog(screen, QStringLiteral("Netherlands"), QStringLiteral("nl"), server);
        VpnServiceStatsDialog *stats = dialog();
        ASSERT_NE(stats, nullptr);
        QStringList expected;
        for (const QString &key : c.keys)
            expected << Localization::tr(key);
        EXPECT_EQ(stats->rowLabels(), expected);
        // The text is compared only when the dialog made an address row.
        if (stats->addressValue()) {
            EXPECT_EQ(stats->addressValue()->text(), c.address);
        }
        // The dialog is closed and gone before the next case opens its own.
        AppDialogs::closeDialog();
        ASSERT_TRUE(settleUntil([&] { return dialog() == nullptr; }));
    }
}

namespace {

// Two sing-box servers that the engine stand-in runs.
Json singBoxServer(const std::string &id, const std::string &address)
{
    // A sing-box vless outbound tagged proxy, on port 443, with a uuid built from the server id.
    const Json proxy = {
        {"type", "vless"}, {"tag", "proxy"}, {"server", address}, {"server_port", 443}, {"uuid", "uuid-" + id}};
    return {{"id", id},
            {"name", id},
            {"protocol_type", "singbox_protocol"},
            {"is_ready_to_apply", true},
            {"authorization_string", {{"outbounds", Json::array({proxy})}}}};
}

// Screen fixture over the engine test fixture, starting disconnected with a non-empty user name
// and one group of two sing-box servers in Germany.
class ServerListWithEngines : public velmorant::testing::ScreenOver<velmorant::testing::EngineStandinTest> {
protected:
    void SetUp() override
    {
        ScreenOver::SetUp();
        isVpnConnected() = false;
        hasEmptyUsername() = false;
        const Json services = Json::array(
            {Json{{"id", "g-sing"},
                  {"name", "Sing-box"},
                  {"countries", Json::array({country("c-deu", "DEU", "Germany", "آلمان",
                                                     Json::array({singBoxServer("s-a", "203.0.113.10"),
                                                                  singBoxServer("s-b", "203.0.113.20")}))})}}});
        ControllerState::setDashboard(main(), LoginRp::fromJson(Json{{"data", {{"Services", services}}}}));
        main().setProtocol(main().loginRp()->data->services->front());
        secrets = {QStringLiteral("uuid-s-a"), QStringLiteral("uuid-s-b")};
    }
    // The proxy address of each sing-box start, in order.
    std::vector<std::string> startedAddresses() const
    {
        std::vector<std::string> addresses;
        // Reads each recorded sing-box start configuration and collects the server of its
        // proxy-tagged outbound; a missing key reads as empty.
        for (const Json &config : singBoxStarts())
            for (const Json &outbound : config.value("outbounds", Json::array()))
                if (outbound.value("tag", "") == "proxy")
                    addresses.push_back(outbound.value("server", ""));
        return addresses;
    }
};

} // namespace

TEST_F(ServerListWithEngines, TappingAnotherServerWhileConnectedReconnectsToIt)
{
    // Connects and waits for success with a sing-box process recorded.
    runTask(main().toggleVpn());
    ASSERT_TRUE(spinUntil([this] { return main().vpnStatus() == ReqStatus::SUCCESS && records.singPID != -1; }, kWait));
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    ServerScreen *screen = open<ServerScreen>(QStringLiteral("/NODE_SELECTION_ROUTE"));
    ASSERT_NE(screen, nullptr);
    ServerRowsView *rows = laidOut(screen, 0);
    // Taps the second row, "s-b", while connected.
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(1).center());
    EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-b"));

    // The codes recorded so far must match this sequence before the status settles.
    ASSERT_TRUE(codesAre({3, 61, 3, 41, 3, 61}));
    ASSERT_TRUE(spinUntil([] { return main().vpnStatus() == ReqStatus::SUCCESS; }, kWait));
    // Two sing-box starts: first with "s-a"'s proxy, then with "s-b"'s, so the tap reconnected to
    // the new server.
    EXPECT_EQ(startedAddresses(), (std::vector<std::string>{"203.0.113.10", "203.0.113.20"}));

    runTask(main().toggleVpn());
    // Toggling again disconnects, adding two more codes.
    EXPECT_TRUE(codesAre({3, 61, 3, 41, 3, 61, 3, 41}));
}

namespace {

// A plain-HTTP probe on the loopback: it answers after a short pause, except
// the first request, which it holds until told.
class Probe : public QObject {
public:
    Probe()
    {
        // Listens on a free port of the loopback host.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Acts only on a complete request header ending in a blank line, and only once
                    // per socket.
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("seen").toBool())
                        return;
                    socket->setProperty("seen", true);
                    // The first request is parked in held with no answer until releaseHeld; each
                    // later one is answered 60 ms after it arrives.
                    if (++requests == 1) {
                        held = socket;
                        return;
                    }
                    QTimer::singleShot(60, socket, [socket] { answer(socket); });
                });
            }
        });
    }
    // The URL of the generate_204 path on the probe's port.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server.serverPort()); }
    void releaseHeld()
    {
        // held is a QPointer, so a socket already deleted is skipped.
        if (held)
            answer(held);
    }
    static void answer(QTcpSocket *socket)
    {
        // Sends an empty 204 with Connection: close, then closes the socket.
        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer server;
    int requests = 0;
    QPointer<QTcpSocket> held;
};

// An Xray server whose proxy goes straight out, so its test reaches the probe.
Json directXrayServer(const std::string &id)
{
    // The proxy-tagged outbound is freedom, so the test's traffic leaves directly and reaches the
    // probe.
    return {{"id", id},
            {"name", id},
            {"protocol_type", "v2ray_protocol"},
            {"authorization_string", Json::array({Json{{"protocol", "freedom"}, {"tag", "proxy"}}})}};
}

class DelayRow : public velmorant::testing::ScreenOver<velmorant::testing::EngineStandinTest> {
protected:
    void SetUp() override
    {
        ScreenOver::SetUp();
        isVpnConnected() = false;
        const Json services = Json::array(
            {Json{{"id", "g-x"},
                  {"name", "Xray"},
                  {"countries",
                   Json::array({country("c-deu", "DEU", "Germany", "آلمان", Json::array({directXrayServer("s-de")})),
                                country("c-q", "QQQ", "", "", Json::array({directXrayServer("s-q")}))})}}});
        ControllerState::setDashboard(main(), LoginRp::fromJson(Json{{"data", {{"Services", services}}}}));
        ControllerState::setDashboardLoaded(main(), true); // tests run only over a loaded dashboard
        main().setProtocol(main().loginRp()->data->services->front());
        // Writes the probe's URL into xray.probe in the tools state directory.
        QFile probeFile(QDir(tools.stateDir()).filePath(QStringLiteral("xray.probe")));
        ASSERT_TRUE(probeFile.open(QIODevice::WriteOnly));
        probeFile.write(probe.address().toUtf8());
    }
    VpnServiceStatsDialog *dialog() const
    {
        const std::vector<Layer *> layers = qobject_cast<App *>(AppState::globalContext())->dialogHost()->layers();
        return layers.empty() ? nullptr : qobject_cast<VpnServiceStatsDialog *>(layers.back());
    }
    // Opens the section, clicks the speed icon of its first row, checks the route did not change
    // and returns the dialog on top.
    VpnServiceStatsDialog *tapSpeed(ServerScreen *screen, std::size_t section)
    {
        screen->sections()[section]->setExpanded(true);
        ServerRowsView *rows = laidOut(screen, section);
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->speedRect(0).center());
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/NODE_SELECTION_ROUTE")) << "not a row tap";
        return dialog();
    }

    Probe probe;
};

} // namespace

TEST_F(DelayRow, ShowsTheRealDelayOfItsOwnServerThroughTheXrayEngine)
{
    // Skipped when the v2ray binary is not at that path.
    if (!QFile::exists(QStringLiteral("/usr/bin/v2ray")))
        GTEST_SKIP() << "Debian's v2ray is not installed";
    ServerScreen *screen = open<ServerScreen>(QStringLiteral("/NODE_SELECTION_ROUTE"));
    ASSERT_NE(screen, nullptr);

    // The unknown country's server first: its test reaches the probe, which holds it.
    ControllerState::setServerDelay(main(), 57);
    // The delay was set to 57 beforehand; opening the test resets it to 0, the waiting page.
    VpnServiceStatsDialog *first = tapSpeed(screen, 1);
    ASSERT_NE(first, nullptr);
    // The code QQQ names no country, so the dialog gets "xx".
    EXPECT_EQ(first->countryCode(), QStringLiteral("xx")) << "the catch-all country";
    EXPECT_EQ(main().selectedServerPing(), 0);
    EXPECT_EQ(first->delayValue()->currentIndex(), VpnServiceStatsDialog::Waiting);
    // The probe holds this first test open.
    ASSERT_TRUE(spinUntil([&] { return probe.requests == 1; }, kWait)) << "the held test reached the probe";
    QPointer<VpnServiceStatsDialog> gone = first;
    // The first dialog is closed while its test is still held.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(settleUntil([&] { return gone.isNull(); }));

    // Germany's server: a real delay through v2ray to the probe, shown in the row.
    VpnServiceStatsDialog *stats = tapSpeed(screen, 0);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->countryCode(), QStringLiteral("de"));
    EXPECT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Waiting);
    ASSERT_TRUE(spinUntil([&] { return main().selectedServerPing() != 0; }, kWait));
    // Two requests: the held one and this one.
    EXPECT_EQ(probe.requests, 2);
    const int shown = main().selectedServerPing();
    // At least the probe's 60 ms pause, so above zero.
    ASSERT_GT(shown, 0) << "60 ms at the probe at least";
    ASSERT_TRUE(settleUntil([&] { return stats->delayValue()->currentIndex() == VpnServiceStatsDialog::Result; }));
    EXPECT_EQ(stats->delayNumber()->text(), QString::number(shown));
    render(QStringLiteral("server_stats_measured_en"));

    // The first test's answer comes now: whatever it would report is not shown.
    probe.releaseHeld();
    // The held answer is released and the engine processes are left to exit; the late result must
    // not replace the delay shown.
    ASSERT_TRUE(spinUntil([] { return !velmorant::testing::hasChildProcesses(); }, kWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(main().selectedServerPing(), shown);
    EXPECT_EQ(stats->delayNumber()->text(), QString::number(shown));
    // A delay test leaves the VPN status at its initial value.
    EXPECT_EQ(main().vpnStatus(), ReqStatus::INITIAL) << "a test connects nothing";

    // A failed test offers a retry: the spinner, then a new measurement.
    ControllerState::setServerDelay(main(), -1);
    // Forces the failed state; the retry icon then starts a new measurement, the probe's third
    // request.
    Q_EMIT main().changed();
    ASSERT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Retry);
    QTest::mouseClick(stats->retryIcon(), Qt::LeftButton);
    EXPECT_EQ(stats->delayValue()->currentIndex(), VpnServiceStatsDialog::Waiting);
    ASSERT_TRUE(settleUntil([&] { return stats->delayValue()->currentIndex() == VpnServiceStatsDialog::Result; }, kWait));
    EXPECT_EQ(probe.requests, 3);
    EXPECT_GT(main().selectedServerPing(), 0);
}
