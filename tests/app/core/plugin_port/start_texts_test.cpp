// The texts a start hands the engines, for one server of every kind in each
// mode the user can choose (adapter, DNS preset, child protection, domain
// rules), compared whole with the texts kept in start_texts.json. Any change
// of a built text, a key, its order or its spelling shows here.
//
// VELMORANT_CAPTURE_START_TEXTS=<file> writes the current texts to <file>
// instead (to renew the kept texts after an intended change).
#include "app/core/plugin_port/start_texts_cases.h"

#include "core/json/parse.h"
#include "env.h"

#include <QFile>

using namespace velmorant;
using namespace velmorant::testing::start_texts;

namespace {

class StartTexts : public StartTextsStore {};

} // namespace

TEST_F(StartTexts, EveryKindInEveryModeAsKept)
{
    const auto built = buildAll();
    if (const QString capture = qEnvironmentVariable("VELMORANT_CAPTURE_START_TEXTS"); !capture.isEmpty()) {
        QFile out(capture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(keptText(built)));
        GTEST_SKIP() << "texts written to " << capture.toStdString();
    }
    QFile in(QStringLiteral(VELMORANT_SOURCE_DIR "/tests/app/core/plugin_port/start_texts.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const Json kept = Json::parse(in.readAll().toStdString());
    ASSERT_EQ(kept.size(), built.size());
    for (const auto &[name, texts] : built) {
        ASSERT_TRUE(kept.contains(name)) << name;
        const Json &expected = kept[name];
        ASSERT_EQ(expected.size(), texts.size()) << name;
        // The kept documents written compact give the engines' texts byte for byte, key order included.
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i], expected[i].dump()) << name << " text " << i;
    }
}

// A start reads each configuration text the service gave once: the server's own
// at the gate (a whole configuration or an outbound list), and the account's
// routing when the server's rule id picks one; the user's stored domain rules
// (one text each) are read once too. Each text handed to an engine is written
// once; nothing is written to be read again.
TEST_F(StartTexts, ServiceTextsReadOnceAndStartTextsWrittenOnce)
{
    if (!testHooksBuilt())
        GTEST_SKIP() << "only test-hook builds count texts";
    struct Case {
        const char *server;
        std::size_t parsed;
        std::size_t written;
    };
    const Case cases[] = {
        {"vless-reality", 1, 2},                // share link; the account's routing
        {"vless-ws", 0, 2},                     // share link, no rule id
        {"xray-outbounds", 2, 2},               // outbound list; the account's routing
        {"xray-whole", 1, 2},                   // whole configuration
        {"xray-fastest", 1, 2},                 // outbound list with a balancer
        {"sing-box-outbounds", 2, 1},           // outbound list; the account's routing
        {"sing-box-outbounds-own-route", 1, 1}, // outbound list, no rule id
        {"sing-box-whole", 1, 1},               // whole configuration (no account routing for it)
        {"mieru", 1, 2},                        // the client's layout; the account's routing; the plug-in's text
        {"naive", 0, 2},                        // the client's layout; the plug-in's text
    };
    const Globals globals = accountGlobals();
    for (const Mode &mode : kModes) {
        choose(mode);
        const auto storedRules =
            mode.domainRules ? static_cast<std::size_t>(LocalStorageProvider::directedDomainBox->keys().size()) : 0u;
        for (const Case &expected : cases) {
            VpnService server;
            for (const Json &entry : Json::parse(kServers))
                if (entry["name"] == expected.server) {
                    server = VpnService::fromJson(entry);
                    if (entry.contains("tweak"))
                        addObservatory(server);
                }
            const std::string context = std::string(expected.server) + "/" + mode.name;
            ASSERT_TRUE(server.protocolType.has_value()) << context;
            const json::TextCounts before = json::textCounts();
            const std::vector<std::string> texts = startTexts(server, globals);
            const json::TextCounts after = json::textCounts();
            EXPECT_EQ(texts.size(), expected.written) << context;
            EXPECT_EQ(after.parsed - before.parsed, expected.parsed + storedRules) << context;
            EXPECT_EQ(after.written - before.written, expected.written) << context;
        }
    }
}

// A whole configuration the completion cannot take (a routing or route without
// its rules) starts as the service gave it, with the client's inbound: the
// completion works on the one document read at the gate and changes nothing
// when it fails.
TEST_F(StartTexts, FailedCompletionStartsTheServersOwnConfiguration)
{
    choose(kModes[1]); // proxy mode, the user's domain rules
    const Json xrayWhole = Json::parse(R"({"outbounds":[{"protocol":"freedom","tag":"proxy"}],
        "routing":{"domainStrategy":"AsIs"}})");
    VpnService xray = VpnService::fromJson(Json{{"protocol_type", "v2ray_protocol"},
                                                {"is_ready_to_apply", 1},
                                                {"config", Json::object()},
                                                {"authorization_string", xrayWhole}});
    // With the client's SOCKS inbound, where its traffic is handed to Xray.
    Json xrayStarted = Json::parse(startTexts(xray).back());
    ASSERT_EQ(xrayStarted["inbounds"].size(), 1u);
    EXPECT_EQ(xrayStarted["inbounds"][0]["port"], EngineConfigFilter::kHandOverPort);
    xrayStarted.erase("inbounds");
    EXPECT_EQ(xrayStarted, xrayWhole);

    const Json singWhole = Json::parse(R"({"outbounds":[{"type":"direct","tag":"proxy"}],"route":{"final":"proxy"}})");
    VpnService sing = VpnService::fromJson(Json{{"protocol_type", "singbox_protocol"},
                                                {"is_ready_to_apply", 1},
                                                {"config", Json::object()},
                                                {"authorization_string", singWhole}});
    Json started = Json::parse(startTexts(sing).front());
    ASSERT_EQ(started["inbounds"].size(), 1u);
    EXPECT_EQ(started["inbounds"][0]["tag"], "mixed-in");
    started.erase("inbounds");
    EXPECT_EQ(started, singWhole);
}
