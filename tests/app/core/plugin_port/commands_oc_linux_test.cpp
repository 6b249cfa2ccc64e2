#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "data/datastores/local/singletons.h"

#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

const QString kTable = QStringLiteral(
    "Routing tables\n\nInternet:\n"
    "Destination        Gateway            Flags        Netif Expire\n"
    "default            192.168.1.1        UGScg          en0\n"
    "default            link#17            UCSIg        utun3\n"
    "default            10.0.0.1           UGScIg         en7\n"
    "127                127.0.0.1          UCS            lo0\n"
    "192.168.1          link#6             UCS            en0      !\n\n"
    "Internet6:\n"
    "default                                 fe80::%utun0                            UGcIg       utun0\n");

} // namespace

TEST(CommandsOCLinux, TheIpv4GatewaysOfTheDefaultRoutes)
{
    EXPECT_EQ(CommandsOCLinux::defaultGateways(kTable), (QStringList{"192.168.1.1", "10.0.0.1"}));
    EXPECT_TRUE(CommandsOCLinux::defaultGateways(QString()).isEmpty());
    EXPECT_TRUE(CommandsOCLinux::defaultGateways(QStringLiteral("default link#4 UCS en0\n")).isEmpty());
    EXPECT_TRUE(CommandsOCLinux::defaultGateways(QStringLiteral("default 1a2b3c4 UGS en0\n")).isEmpty()) << "dots are dots";
}

class RouteRewrite : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        tools.setSudoPassword(QStringLiteral("pw"));
        linuxSudoPass() = QStringLiteral("pw");
    }
    velmorant::testing::StandinTools tools;
};

TEST_F(RouteRewrite, EachDefaultGatewayIsDeletedThenAddedUnderSudo)
{
    tools.script(QStringLiteral("netstat"), kTable);
    runTask(CommandsOCLinux::restoreIpTable());
    ASSERT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("route")).size() == 4; }, 20000));
    EXPECT_EQ(tools.callsOf(QStringLiteral("netstat")), (std::vector<QStringList>{{"netstat", "-nr"}}));
    const auto routes = tools.callsOf(QStringLiteral("route"));
    for (const QString &gateway : {QStringLiteral("192.168.1.1"), QStringLiteral("10.0.0.1")}) {
        const QStringList remove{"route", "delete", "default", gateway};
        const QStringList add{"route", "add", "default", gateway};
        const auto removed = std::find(routes.begin(), routes.end(), remove);
        const auto added = std::find(routes.begin(), routes.end(), add);
        ASSERT_NE(removed, routes.end());
        ASSERT_NE(added, routes.end());
        EXPECT_LT(removed, added) << gateway.toStdString();
    }
    for (const auto &call : tools.callsOf(QStringLiteral("sudo")))
        EXPECT_EQ(call.mid(0, 6), (QStringList{"sudo", "-S", "-k", "-p", "", "route"}));
}

TEST_F(RouteRewrite, NoDefaultRouteWithAnIpv4GatewayRunsNoRouteCommand)
{
    tools.script(QStringLiteral("netstat"), QStringLiteral("Routing tables\n\nInternet:\ndefault link#17 UCSIg utun3\n"));
    runTask(CommandsOCLinux::restoreIpTable());
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses());
    EXPECT_TRUE(tools.callsOf(QStringLiteral("route")).empty());
    EXPECT_EQ(tools.callsOf(QStringLiteral("netstat")).size(), 1u);
}
