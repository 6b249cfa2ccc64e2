// The account service stand-in's dashboard, which the local trial and the
// journey run on, names each group's family as the service does: the watchdog
// checks the engines of a connection made from any of its groups.
#include "logic/process_checker.h"

#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/login_rp.h"

#include "support/files.h"
#include "support/settings_store_fixture.h"

using namespace velmorant;

class StandinDashboard : public velmorant::testing::SettingsStoreTest {};

TEST_F(StandinDashboard, EveryGroupIsWatchedAsTheFamilyOfItsServers)
{
    open();
    hasEmptyUsername() = false;
    const QByteArray text = velmorant::testing::fileContent(
        QStringLiteral(VELMORANT_SOURCE_DIR "/tools/account_service/fixtures/dashboard.payload.json"));
    ASSERT_FALSE(text.isEmpty());
    const Data data = Data::fromJson(json::Json::parse(text.toStdString()));
    ASSERT_TRUE(data.services && data.services->size() == 5);
    for (const Protocols &group : *data.services) {
        ASSERT_TRUE(group.countries && !group.countries->empty());
        for (const CountryServices &country : *group.countries)
            for (const VpnService &server : country.servers.value_or(std::vector<VpnService>{})) {
                const WatchedConnection watched = WatchedConnection::of(group, server);
                EXPECT_EQ(watched.family, server.protocolType.value_or(ProtocolType::unknown))
                    << group.id.value_or("?") << " / " << server.id.value_or("?");
            }
    }
}
