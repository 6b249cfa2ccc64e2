// The protocol groups page: which groups it lists and what a choice resets.
#include "ui/screens/protocol/protocol_screen.h"

#include "ui/widgets/app_card.h"

#include "support/controller_state.h"
#include "support/screen_fixture.h"
#include "support/settings_store_fixture.h"

#include <QLabel>
#include <QTest>

using namespace velmorant;
using json::Json;
using velmorant::testing::settleUntil;

namespace {

// Builds one service group; the icon key reuses the id, and the countries array is passed through
// unchanged, so a test can supply country entries that have no servers key at all.
Json group(const std::string &id, const std::string &name, Json countries)
{
    return {{"id", id},
            {"name", name},
            {"icon", id},
            {"icon_path", "https://icons.test/" + id + ".svg"},
            {"countries", countries}};
}

// A country entry whose id is made from its code, e.g. "NLD" gives "c-NLD", and which holds the
// servers array as given.
Json countryOf(const std::string &code, Json servers)
{
    return {{"id", "c-" + code}, {"code", code}, {"servers", servers}};
}

// A sing-box server ready to apply, whose authorization string holds one direct outbound tagged
// proxy; its name repeats the id, so the selection can be checked by id alone.
Json server(const std::string &id)
{
    return {{"id", id},
            {"name", id},
            {"protocol_type", "singbox_protocol"},
            {"authorization_string", {{"outbounds", Json::array({Json{{"type", "direct"}, {"tag", "proxy"}}})}}},
            {"is_ready_to_apply", true}};
}

// Runs the protocol page over the settings store fixture; it adds no members of its own.
class ProtocolPage : public velmorant::testing::ScreenOver<velmorant::testing::SettingsStoreTest> {};

} // namespace

TEST_F(ProtocolPage, ListsGroupsWithServersAndAChoiceSelectsItsFirstServerAndClearsTheFastestFlags)
{
    // The second group's first country has no list at all; the third has no server anywhere.
    const Json services = Json::array({
        group("g-sing", "Sing-box", Json::array({countryOf("DEU", Json::array({server("s-1"), server("s-2")}))})),
        group("g-late", "Late start",
              Json::array({Json{{"id", "c-none"}, {"code", "FRA"}}, countryOf("NLD", Json::array({server("s-3")}))})),
        group("g-empty", "Empty", Json::array({Json{{"id", "c-none"}, {"code", "FRA"}}})),
    });
    // Puts the three groups straight into the controller's dashboard, with no fetch, as the data
    // of a parsed reply.
    velmorant::testing::ControllerState::setDashboard(main(),
                                                      LoginRp::fromJson(Json{{"data", {{"Services", services}}}}));
    // Parsing keeps all three groups, the serverless one included, so the row count below measures
    // the page's filtering and not the parser's.
    ASSERT_EQ(main().loginRp()->data->services->size(), 3u);

    // The whole check runs once per language; each pass first restores the selection and both
    // fastest flags, since the clicks at the end of the previous pass changed them.
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("fa")}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        // The second server of the first group is selected, so a later choice of the same group
        // visibly moves the selection back to "s-1".
        main().setProtocol(main().loginRp()->data->services->at(0));
        main().setVpnService(main().loginRp()->data->services->at(0).countries->at(0).servers->at(1));
        SharedStore::setIsCurrentConfigFastest(true);
        SharedStore::setIsCurrentConfigBalancerFastest(true);
        // A lone home route under the page lets the test see that a choice pops back to exactly
        // that entry.
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        ProtocolScreen *screen = open<ProtocolScreen>(QStringLiteral("/PROTOCOL_ROUTE"));
        ASSERT_NE(screen, nullptr);
        const QList<ProtocolWidget *> rows = screen->findChildren<ProtocolWidget *>();
        // Only groups with a server in some country get a row: two of the three, with "g-empty"
        // left out.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("protocolName"))->text(), QStringLiteral("Sing-box"));
        EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("protocolName"))->text(), QStringLiteral("Late start"));
        for (ProtocolWidget *row : rows) {
            // Rows stay left to right even in Persian; an arrow whose left edge lies past half the
            // row's width sits on the right.
            EXPECT_EQ(row->layoutDirection(), Qt::LeftToRight);
            auto *arrow = row->findChild<QLabel *>(QStringLiteral("protocolArrow"));
            EXPECT_GT(arrow->mapTo(row, QPoint()).x(), row->width() / 2) << "the arrow at the right in every language";
        }
        // Saves a picture of the page under a name per language.
        render(QStringLiteral("protocol_") + language);

        // The selected group again: the flags go and the first server is selected.
        QTest::mouseClick(rows[0]->findChild<AppCardRipple *>(), Qt::LeftButton);
        // The choice pops the page, leaving the home route alone on the stack.
        EXPECT_EQ(Navigator::instance().stack(), QStringList({"/HOME_ROUTE"}));
        EXPECT_FALSE(SharedStore::getIsCurrentConfigFastest());
        EXPECT_FALSE(SharedStore::getIsCurrentConfigBalancerFastest());
        // Both the controller and the store now hold the group's first server, "s-1", not the
        // "s-2" selected before.
        EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-1"));
        EXPECT_EQ(SharedStore::getSelectedVpnService()->id, std::optional<std::string>("s-1"));

        // A group whose first country has no servers: the first country that has them.
        screen = open<ProtocolScreen>(QStringLiteral("/PROTOCOL_ROUTE"));
        ASSERT_NE(screen, nullptr);
        // Row 1 is "Late start": its first country "c-none" has no servers key, so the choice
        // passes to "NLD" and its only server "s-3".
        QTest::mouseClick(screen->findChildren<ProtocolWidget *>()[1]->findChild<AppCardRipple *>(), Qt::LeftButton);
        EXPECT_EQ(main().selectedProtocol()->id, std::optional<std::string>("g-late"));
        EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-3"));
    }

    // A group without any server is never selected.
    main().setProtocol(main().loginRp()->data->services->at(2));
    // Asking the controller for the serverless group leaves the earlier group and server in place.
    EXPECT_EQ(main().selectedProtocol()->id, std::optional<std::string>("g-late"));
    EXPECT_EQ(main().selectedVpnService()->id, std::optional<std::string>("s-3"));
}
