// The configuration build of one server of each kind, as a start makes it:
// the injector's completion with the dashboard's global routing, the start
// glue's preparation and the texts handed to the engines (Xray and its
// companion sing-box, or sing-box and its plug-in), then with their
// encryption. Beside it, the baseline writes the same finished documents from
// ready JSON. The server entry's reading (with its engine configuration model)
// is shown too.
#include "bench_report.h"
#include "dashboard_generator.h"
#include "opened_store.h"

#include "core/plugin_port/sing_box/sing_box_channel.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/plugin_port/v2ray/v2ray_channel.h"
#include "core/utils/aes256.h"
#include "data/models/rp/login_rp/global_service_config.h"
#include "data/models/rp/login_rp/server_records.h"

#include <QApplication>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

struct Globals {
    std::optional<GlobalV2rayServiceConfig> xray;
    std::optional<GlobalSingBoxServiceConfig> singBox;
};

// The engines' texts of one start. Empty for a family that hands the engine no document.
std::vector<std::string> buildTexts(VpnService &server, const Globals &globals)
{
    switch (server.protocolType.value_or(ProtocolType::unknown)) {
    case ProtocolType::v2ray_protocol: {
        V2rayChannel::StartTexts texts = V2rayChannel::startTexts(server, globals.xray);
        return {std::move(texts.companion), std::move(texts.xray)};
    }
    case ProtocolType::singbox_protocol:
    case ProtocolType::mieru_protocol:
    case ProtocolType::naive_protocol: {
        SingBoxChannel::StartTexts texts = SingBoxChannel::startTexts(server, globals.singBox);
        if (texts.plugin)
            return {std::move(texts.singBox), std::move(*texts.plugin)};
        return {std::move(texts.singBox)};
    }
    default:
        return {};
    }
}

template <class Step>
double microsecondsPerRun(int runs, Step &&step)
{
    const long long start = processCpuNs();
    for (int i = 0; i < runs; ++i)
        step();
    return static_cast<double>(processCpuNs() - start) / 1e3 / runs;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    silenceLibraryPrint();
    OpenedStore store;
    const int runs = settingOr("BENCH_CONFIG_RUNS", 2000);

    const Json reply = dashboard({Kind::Vless}, 1);
    const Globals globals{GlobalV2rayServiceConfig::fromJson(reply.at("global_v2ray_service_config")),
                          GlobalSingBoxServiceConfig::fromJson(reply.at("global_singbox_service_config"))};

    say("configuration build of one server (CPU microseconds per server, mean of %d runs)\n", runs);
    bool built = true;
    for (const Kind kind : kAllKinds) {
        // Entries 0 and 1 of a kind: sing-box gives a whole configuration, then a list of outbounds.
        for (int entry = 0; entry < (kind == Kind::SingBox || kind == Kind::Vmess ? 2 : 1); ++entry) {
            const Json json = serverEntry(kind, entry);
            VpnService server = VpnService::fromJson(json);
            std::string label = kindName(kind);
            if (kind == Kind::SingBox)
                label += entry == 0 ? " (whole configuration)" : " (outbounds)";
            if (kind == Kind::Vmess)
                label += entry == 0 ? " (tcp)" : " (ws)";
            const std::vector<std::string> texts = buildTexts(server, globals);
            const double read = microsecondsPerRun(runs, [&] { (void)VpnService::fromJson(json); });
            if (texts.empty()) {
                if (kind != Kind::OpenConnect) {
                    say("  %s: no configuration was built\n", label.c_str());
                    built = false;
                }
                reportAlone("server entry read, " + label, read, "us");
                say("  %s: hands the engine no configuration document (address, user and password go on "
                    "its command line)\n",
                    label.c_str());
                continue;
            }
            std::vector<Json> documents;
            for (const std::string &text : texts)
                documents.push_back(Json::parse(text));
            std::size_t sink = 0;
            const double base = microsecondsPerRun(runs, [&] {
                for (const Json &document : documents)
                    sink += document.dump().size();
            });
            const double build = microsecondsPerRun(runs, [&] {
                for (const std::string &text : buildTexts(server, globals))
                    sink += text.size();
            });
            const double encrypted = microsecondsPerRun(runs, [&] {
                for (const std::string &text : buildTexts(server, globals))
                    sink += static_cast<std::size_t>(Aes256::encrypt(QString::fromStdString(text)).size());
            });
            report("configuration build, " + label, build, base, "us", "<= 100 us");
            report("configuration build + encryption, " + label, encrypted, base, "us");
            reportAlone("server entry read, " + label, read, "us");
            if (sink == 0)
                built = false;
        }
    }
    return built ? 0 : 1;
}
