// The account service stand-in's dashboard, which the local trial and the
// journey run on, names each group's family as the service does: the watchdog
// checks the engines of a connection made from any of its groups. And each of
// its servers passes the start's checks, as the trial offers every one.
#include "logic/process_checker.h"

#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/login_rp.h"

#include "support/files.h"
#include "support/settings_store_fixture.h"

using namespace velmorant;

class StandinDashboard : public velmorant::testing::SettingsStoreTest {
protected:
    static Data dashboard()
    {
        const QByteArray text = velmorant::testing::fileContent(
            QStringLiteral(VELMORANT_SOURCE_DIR "/tools/account_service/fixtures/dashboard.payload.json"));
        EXPECT_FALSE(text.isEmpty());
        return Data::fromJson(json::Json::parse(text.toStdString()));
    }
};

TEST_F(StandinDashboard, EveryGroupIsWatchedAsTheFamilyOfItsServers)
{
    open();
    hasEmptyUsername() = false;
    const Data data = dashboard();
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

// Its far ends are named where the client may hand traffic: never a port on
// this machine that no engine of the connection holds.
TEST_F(StandinDashboard, EveryEngineServerPassesTheStartsChecksInBothModes)
{
    open();
    Data data = dashboard();
    ASSERT_TRUE(data.services);
    int checked = 0;
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY}) {
        SharedStore::setInterfaceAdapter(mode);
        for (Protocols &group : *data.services) {
            ASSERT_TRUE(group.countries);
            for (CountryServices &country : *group.countries) {
                ASSERT_TRUE(country.servers);
                for (VpnService &server : *country.servers) {
                    SCOPED_TRACE(server.id.value_or("?") + (mode == InterfaceAdapterMode::PROXY ? " proxy" : " tunnel"));
                    switch (server.protocolType.value_or(ProtocolType::unknown)) {
                    case ProtocolType::v2ray_protocol:
                        EXPECT_NO_THROW(V2rayChannel::startTexts(server, std::nullopt));
                        ++checked;
                        break;
                    case ProtocolType::singbox_protocol:
                    case ProtocolType::mieru_protocol:
                    case ProtocolType::naive_protocol:
                        EXPECT_NO_THROW(SingBoxChannel::startTexts(server, std::nullopt));
                        ++checked;
                        break;
                    default:
                        break;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 12) << "three Xray servers and one of each other engine family, in two modes";
}
