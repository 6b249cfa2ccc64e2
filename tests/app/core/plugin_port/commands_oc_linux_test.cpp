#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/cmd/sudo_run.h"
#include "data/datastores/local/singletons.h"

#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/standin_tools.h"

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// Two usable IPv4 gateways among an interface default route (link#), non-default rows and an IPv6
// default; the expected result keeps the two in table order.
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
    const struct {
        const char *name;
        QString table;
        QStringList gateways;
    } cases[] = {
        {"two gateways among other routes", kTable, {"192.168.1.1", "10.0.0.1"}},
        {"no table", QString(), {}},
        {"an interface route only", QStringLiteral("default link#4 UCS en0\n"), {}},
        {"IPv6 only", QStringLiteral("Internet6:\ndefault fe80::1%en0 UGcIg en0\ndefault ::ffff:10.0.0.1 UGc en1\n"), {}},
        {"dots are dots", QStringLiteral("default 1a2b3c4 UGS en0\n"), {}},
        {"not a dotted quad",
         QStringLiteral("default 999.1.1.1 UGS en0\ndefault 10.1 UGS en0\ndefault 010.0.0.1 UGS en0\n"),
         {}},
        {"shell characters",
         QStringLiteral("default 192.168.1.1;reboot UGS en0\ndefault $(reboot) UGS en0\n"
                        "default `id`10.0.0.1 UGS en0\ndefault 10.0.0.1|sh UGS en0\n"),
         {}},
        {"text hidden after a NUL", QString::fromLatin1("default 10.0.0.1\0;reboot UGS en0\n", 33), {}},
        {"an address in another column", QStringLiteral("default link#9 UCS 10.0.0.1\nnotdefault 10.0.0.2 UGS en0\n"), {}},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(CommandsOCLinux::defaultGateways(entry.table), entry.gateways) << entry.name;
}

class RouteRewrite : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        tools.setSudoPassword(QStringLiteral("pw"));
        session.setAdminPassword(QStringLiteral("pw"));
    }
    velmorant::testing::StandinTools tools;
};

TEST_F(RouteRewrite, EachDefaultGatewayIsDeletedThenAddedUnderSudo)
{
    tools.script(QStringLiteral("netstat"), kTable);
    runTask(CommandsOCLinux::restoreIpTable());
    // The route commands are still arriving after restoreIpTable's task returns, so the test waits
    // for all four: a delete and an add for each of the two gateways.
    ASSERT_TRUE(spinUntil([&] { return tools.callsOf(QStringLiteral("route")).size() == 4; }));
    EXPECT_EQ(tools.callsOf(QStringLiteral("netstat")), (std::vector<QStringList>{{"netstat", "-nr"}}));
    const auto routes = tools.callsOf(QStringLiteral("route"));
    for (const QString &gateway : {QStringLiteral("192.168.1.1"), QStringLiteral("10.0.0.1")}) {
        const QStringList remove{"route", "delete", "default", gateway};
        const QStringList add{"route", "add", "default", gateway};
        const auto removed = std::find(routes.begin(), routes.end(), remove);
        const auto added = std::find(routes.begin(), routes.end(), add);
        ASSERT_NE(removed, routes.end());
        ASSERT_NE(added, routes.end());
        // For each gateway the delete must come before the add; the reverse order would leave that
        // default route removed.
        EXPECT_LT(removed, added) << gateway.toStdString();
    }
    // After sudo the tool by its whole path: a "route" earlier on a PATH never runs as root.
    for (const auto &call : tools.callsOf(QStringLiteral("sudo")))
        EXPECT_EQ(call.mid(0, 4), (QStringList{"sudo", "-S", "-k", tools.binDir() + QStringLiteral("/route")}));
}

TEST_F(RouteRewrite, NoDefaultRouteWithAWellFormedIpv4GatewayRunsNoRouteCommand)
{
    tools.script(QStringLiteral("netstat"), QStringLiteral("Routing tables\n\nInternet:\ndefault link#17 UCSIg utun3\n"
                                                           "default 10.0.0.1;touch${IFS}hit UGS en0\n"));
    runTask(CommandsOCLinux::restoreIpTable());
    // Waiting until every child process has exited keeps the empty route check from passing only
    // because it ran too early.
    EXPECT_TRUE(velmorant::testing::waitForChildProcesses());
    EXPECT_TRUE(tools.callsOf(QStringLiteral("route")).empty());
    // netstat still runs exactly once; only the rows it returned were unusable.
    EXPECT_EQ(tools.callsOf(QStringLiteral("netstat")).size(), 1u);
}
