// The sing-box start glue through the command layer and the engine stand-ins:
// what the engines were started with, decrypted from their command lines.
#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/wireguard_warp/ww_channel.h"

#include "support/engine_standin_fixture.h"

#include <QFileInfo>

using namespace velmorant;
using namespace velmorant::singbox;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// The server's own inbound is replaced by the adapter mode's.
Json typedConfig(const char *ownInbound)
{
    Json config = Json::parse(R"({
      "dns":{"servers":[{"tag":"dns-remote","address":"tcp://9.9.9.9"},{"tag":"dns-direct","address":"local"}],
             "rules":[{"domain":["a.example"],"server":"dns-direct"},{"domain":[],"server":"dns-direct"},
                      {"domain":["b.example"],"server":"dns-remote"}]},
      "inbounds":[{"type":"direct","tag":"c-0-mapping-3","listen":"127.0.0.1","listen_port":10803}],
      "outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.9","server_port":443,"uuid":"secret-uuid"}]})");
    config["inbounds"].push_back(Json::parse(ownInbound));
    return config;
}

const char *kOwnTun = R"({"type":"tun","tag":"own-tun","interface_name":"utun9"})";
const char *kOwnMixed = R"({"type":"mixed","tag":"own-mixed","listen_port":7777})";

Json mieruMap()
{
    return Json::parse(R"({"activeProfile":"default","socks5Port":1080,"profiles":[{"profileName":"default",
        "user":{"name":"u","password":"mieru-pass"},"servers":[{"domainName":"m.example.com",
        "portBindings":[{"port":2027,"protocol":"TCP"}]}]}]})");
}

Json naiveMap()
{
    return Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://user:pa55@naive.example.com:443"})");
}

// The server's own three DNS rules: the run form puts the account service's
// direct rule before them.
Json ownDnsRules(const Json &config)
{
    const Json &rules = config["dns"]["rules"];
    return rules.size() < 3 ? Json() : Json(std::vector<Json>(rules.end() - 3, rules.end()));
}

std::vector<std::string> typesOf(const Json &inbounds)
{
    std::vector<std::string> types;
    for (const Json &inbound : inbounds)
        types.push_back(inbound.value("type", ""));
    return types;
}

const Json *inboundTagged(const Json &config, const char *tag)
{
    for (const Json &inbound : config["inbounds"])
        if (inbound.value("tag", "") == tag)
            return &inbound;
    return nullptr;
}

} // namespace

class SingBoxGlue : public velmorant::testing::EngineStandinTest {
protected:
    void SetUp() override
    {
        EngineStandinTest::SetUp();
        secrets = {QStringLiteral("secret-uuid"), QStringLiteral("mieru-pass"), QStringLiteral("user:pa55")};
    }

    void TearDown() override
    {
        isChildProtectionEnabled() = false;
        EngineStandinTest::TearDown();
    }

    QString naiveFile() const { return engineDir() + QStringLiteral("/naive.json"); }
};

TEST_F(SingBoxGlue, WithoutPluginDnsPointsAtThePresetAndOneInboundOfTheModeReplacesTheServersOwn)
{
    isChildProtectionEnabled() = true; // the "none" preset then resolves through 1.1.1.3
    struct Case {
        InterfaceAdapterMode mode;
        const char *own;
        const char *wanted;
    };
    for (const Case &c :
         {Case{InterfaceAdapterMode::TUNNEL, kOwnMixed, "tun"}, Case{InterfaceAdapterMode::TUNNEL, kOwnTun, "tun"},
          Case{InterfaceAdapterMode::PROXY, kOwnTun, "mixed"}}) {
        SCOPED_TRACE(c.own);
        codes.clear();
        SharedStore::setInterfaceAdapter(c.mode);
        SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(typedConfig(c.own));
        const std::size_t startsBefore = singBoxStarts().size();
        runTask(SingBoxChannel::toggleSingBox(config, false, nullptr));
        ASSERT_TRUE(codesAre({3, 61}));
        ASSERT_EQ(singBoxStarts().size(), startsBefore + 1);
        const Json started = singBoxStarts().back();

        EXPECT_EQ(started["dns"]["servers"][0]["address"], "tcp://1.1.1.3");
        EXPECT_EQ(started["dns"]["servers"][1]["address"], "local");
        EXPECT_EQ(typesOf(started["inbounds"]), (std::vector<std::string>{"direct", c.wanted}));
        EXPECT_EQ(inboundTagged(started, "own-tun"), nullptr);
        EXPECT_EQ(inboundTagged(started, "own-mixed"), nullptr);
        EXPECT_FALSE(inboundTagged(started, "c-0-mapping-3")->contains("override_address")) << "no plug-in, no wiring";
        EXPECT_EQ(ownDnsRules(started)[0]["domain"], Json::parse(R"(["a.example"])"));

        // The same call stops it; no plug-in was started or written either time.
        runTask(SingBoxChannel::toggleSingBox(config, false, nullptr));
        ASSERT_TRUE(codesAre({3, 61, 3, 41}));
        EXPECT_TRUE(spinUntil([this] { return records.singPID == -1; }, kWait));
        EXPECT_EQ(records.mieruPID, -1);
        EXPECT_EQ(records.naivePID, -1);
        EXPECT_FALSE(QFileInfo::exists(naiveFile()));
    }
}

TEST_F(SingBoxGlue, MieruIsWiredThroughTheLocalPortAndStartsBesideSingBox)
{
    isChildProtectionEnabled() = false;
    SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(typedConfig(kOwnMixed));
    SingPluginOutbound plugin = SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, mieruMap());
    runTask(SingBoxChannel::toggleSingBox(config, false, &plugin));
    ASSERT_TRUE(codesAre({3, 61}));
    ASSERT_TRUE(spinUntil([this] { return records.mieruPID != -1; }, kWait));

    const Json started = singBoxStarts().at(0);
    EXPECT_EQ(started["dns"]["servers"][0]["address"], "tcp://8.8.8.8");
    const Json &mapping = *inboundTagged(started, "c-0-mapping-3");
    EXPECT_EQ(mapping["override_address"], "m.example.com");
    EXPECT_EQ(mapping["override_port"], 2027);
    EXPECT_EQ(ownDnsRules(started)[0]["domain"], Json::parse(R"(["a.example","m.example.com"])"));
    EXPECT_EQ(ownDnsRules(started)[1]["domain"], Json::array()) << "an empty list stays empty";
    EXPECT_EQ(ownDnsRules(started)[2]["domain"], Json::parse(R"(["b.example"])")) << "only dns-direct rules";
    EXPECT_EQ(typesOf(started["inbounds"]), (std::vector<std::string>{"direct", "tun"}));

    const QStringList mieruLine = commandLineOf(records.mieruPID);
    ASSERT_EQ(mieruLine.size(), 3);
    EXPECT_EQ(mieruLine[1], QStringLiteral("runEncrypted"));
    // The stand-in notes its configuration once it has read it, after it started.
    ASSERT_TRUE(spinUntil([&] { return !tools.configsRead(QStringLiteral("mieru.configs")).isEmpty(); }, kWait));
    const QStringList mieruConfigs = tools.configsRead(QStringLiteral("mieru.configs"));
    ASSERT_EQ(mieruConfigs.size(), 1);
    const Json mieru = decrypted(mieruConfigs[0]);
    const Json &server = mieru["profiles"][0]["servers"][0];
    EXPECT_EQ(server["ipAddress"], "127.0.0.1");
    EXPECT_FALSE(server.contains("domainName"));
    EXPECT_EQ(server["portBindings"], Json::parse(R"([{"port":10803,"protocol":2}])")) << "TCP, as mieru numbers it";
    EXPECT_EQ(mieru["profiles"][0]["user"]["password"], "mieru-pass");
    EXPECT_FALSE(QFileInfo::exists(naiveFile()));

    // The next call stops both.
    const int mieruRun = records.mieruPID;
    runTask(SingBoxChannel::toggleSingBox(config, false, &plugin));
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_TRUE(spinUntil([&] { return records.singPID == -1 && records.mieruPID == -1 && !alive(mieruRun); }, kWait));
}

TEST_F(SingBoxGlue, NaiveGetsItsConfigurationFileReadableByTheUserOnly)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    {
        QFile earlier(naiveFile());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(4096, 'x')); // longer than the new content: replaced whole
    }
    SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(typedConfig(kOwnTun));
    SingPluginOutbound plugin = SingPluginOutbound::customConfig(ProtocolType::naive_protocol, naiveMap());
    // A plug-in that prints nothing may still be reading: the file stays until it does, or until the stop.
    tools.scriptEngine(QStringLiteral("naive"), {QStringLiteral("sleep 0")});
    runTask(SingBoxChannel::toggleSingBox(config, false, &plugin));
    ASSERT_TRUE(spinUntil([this] { return records.naivePID != -1; }, kWait));
    ASSERT_TRUE(codesAre({3, 61}));
    EXPECT_EQ(tools.proxy(QStringLiteral("Wi-Fi"), QStringLiteral("socksfirewall")),
              QStringLiteral("on 127.0.0.1 10808"))
        << "proxy mode names the plug-in's port";

    QFile file(naiveFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(file.readAll().toStdString()),
              Json::parse(R"({"listen":"socks://127.0.0.1:10808","proxy":"https://user:pa55@naive.example.com:10803/"})"));
    EXPECT_EQ(file.permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(commandLineOf(records.naivePID).value(1), naiveFile());

    const Json started = singBoxStarts().at(0);
    EXPECT_EQ((*inboundTagged(started, "c-0-mapping-3"))["override_address"], "naive.example.com");
    EXPECT_EQ((*inboundTagged(started, "c-0-mapping-3"))["override_port"], 443);
    EXPECT_EQ(typesOf(started["inbounds"]), (std::vector<std::string>{"direct", "mixed"}));

    runTask(SingBoxChannel::toggleSingBox(config, false, &plugin));
    ASSERT_TRUE(codesAre({3, 61, 3, 41}));
    EXPECT_TRUE(spinUntil([&] { return records.naivePID == -1 && !QFileInfo::exists(naiveFile()); }, kWait))
        << "rewritten for the stop, gone with the plug-in";
}

TEST_F(SingBoxGlue, AFullConfigurationGetsTheInboundAsTheInjectorPlacesIt)
{
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    SingBoxCoreConfig config;
    config.customOutbounds =
        R"({"inbounds":[{"type":"tun","tag":"own-tun"}],"outbounds":[{"type":"direct","tag":"direct"}]})";
    runTask(SingBoxChannel::toggleSingBox(config, true, nullptr));
    ASSERT_TRUE(codesAre({3, 61}));
    const Json started = singBoxStarts().at(0);
    EXPECT_EQ(typesOf(started["inbounds"]), (std::vector<std::string>{"mixed"}));
}

TEST_F(SingBoxGlue, AnUnusablePluginConfigurationFailsBeforeAnyEngineStarts)
{
    Json noServers = mieruMap();
    noServers["profiles"][0]["servers"] = Json::array();
    SingPluginOutbound withoutServers = SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, noServers);
    SingPluginOutbound withoutProfiles =
        SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, Json::parse(R"({"activeProfile":"x"})"));
    SingPluginOutbound notMieru =
        SingPluginOutbound::customConfig(ProtocolType::mieru_protocol, Json::parse(R"({"profiles":3})"));
    for (SingPluginOutbound *plugin : {&withoutServers, &withoutProfiles, &notMieru}) {
        SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(typedConfig(kOwnMixed));
        EXPECT_ANY_THROW(runTask(SingBoxChannel::toggleSingBox(config, false, plugin)));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(tools.callsOf(QStringLiteral("sudo")).empty());
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(records.mieruPID, -1);
}

TEST_F(SingBoxGlue, WireGuardStartsNothingOnTheDesktop)
{
    runTask(WWChannel::toggleWWProtocol(WWConfig{}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_TRUE(codes.empty());
}
