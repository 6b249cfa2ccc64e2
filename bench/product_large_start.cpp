// The start of a very large server record in the signed-in product: from the
// tap on the home screen's circle to the engine's start (the engine stand-in
// running) or the start's refusal, the longest turn of the loop and the time
// it took. The records: the largest the start takes (at its bound, in each
// form a service gives: routing rules of a share-link server, a whole Xray
// configuration, a whole sing-box configuration) and the largest the
// dashboard's bounds let through (90,000 rules of 18 domains), which the start
// refuses; and each hostile shape at the bound (a plug-in's option string of
// unknown keys, an object of unknown keys, a long list whose items go, deep
// nesting, a long string, a long ALPN list), with the option string beyond
// it. The servers' addresses are documentation ones: a start refuses traffic
// handed to a port on this machine none of its engines listens on. The
// baseline is a share-link server without routing of its own.
// Each record comes through the product's own dashboard reading; the heap is
// handed back before the tap, as the program does after 2 s without input.
// Exits non-zero when a start fails or its longest turn passes the goal.
//   product_large_start [RUNS=3] [CASE...]   (cases whose name holds one of the words)
#include "large_records.h"
#include "product_session.h"

#include "core/localization/localization.h"
#include "core/plugin_port/start_size.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/memory_release.h"
#include "data/models/rp/login_rp/server_records.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/widgets/toast_layer.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace velmorant;
using namespace velmorant::bench;
using json::Json;

namespace {

constexpr double kGoalMs = 100.0;

enum class Hostile { OptionString, ManyKeys, LongList, DeepNesting, LongString, AlpnList };

// A server record of a hostile shape, `n` its size: keys, items, levels or bytes.
Json hostileEntry(Hostile shape, int n)
{
    const Json vless = largeRecordOutbounds(true).front();
    Json server = {
        {"id", "big"}, {"name", "Frankfurt big"}, {"config", Json::object()}, {"protocol_type", "singbox_protocol"}};
    switch (shape) {
    case Hostile::OptionString: {
        // A Shadowsocks plug-in's options, every key one no plug-in reads;
        // 70,000 of them stay within the bound's bytes.
        std::string options;
        for (int i = 0; i < n; ++i)
            options += (i ? ";z" : "z") + std::to_string(10000 + i);
        server["authorization_string"] = Json::array({{{"type", "shadowsocks"},
                                                       {"tag", "proxy"},
                                                       {"server", "198.51.100.1"},
                                                       {"server_port", 8388},
                                                       {"method", "chacha20-ietf-poly1305"},
                                                       {"password", "pw"},
                                                       {"plugin", "v2ray-plugin"},
                                                       {"plugin_opts", options}}});
        break;
    }
    case Hostile::ManyKeys: {
        Json outbound = vless;
        for (int i = 0; i < n; ++i)
            outbound["u" + std::to_string(100000 + i)] = i;
        server["authorization_string"] = Json::array({outbound});
        break;
    }
    case Hostile::LongList: {
        // DNS servers Xray may not be given (DHCP): each goes.
        Json servers = Json::array();
        for (int i = 0; i < n; ++i)
            servers.push_back("dhcp://en" + std::to_string(i % 10));
        server["protocol_type"] = "v2ray_protocol";
        server["is_ready_to_apply"] = 1;
        server["authorization_string"] = {{"outbounds", largeRecordOutbounds(false)},
                                          {"dns", {{"servers", std::move(servers)}}}};
        break;
    }
    case Hostile::DeepNesting: {
        // Logical route rules inside each other.
        Json rule = {{"domain", Json::array({"a.example"})}, {"outbound", "direct"}};
        for (int i = 0; i < n; ++i)
            rule = {{"type", "logical"}, {"mode", "or"}, {"rules", Json::array({rule})}, {"outbound", "direct"}};
        server["is_ready_to_apply"] = 1;
        server["authorization_string"] = {{"outbounds", largeRecordOutbounds(true)},
                                          {"route", {{"final", "proxy"}, {"rules", Json::array({rule})}}}};
        break;
    }
    case Hostile::LongString: {
        Json outbound = vless;
        outbound["type"] = "trojan";
        outbound.erase("uuid");
        outbound["password"] = std::string(static_cast<std::size_t>(n), 'p');
        server["authorization_string"] = Json::array({outbound});
        break;
    }
    case Hostile::AlpnList: {
        std::string alpn;
        for (int i = 0; i < n; ++i)
            alpn += i ? (i % 2 ? ",http/1.1" : ",h2") : "h2";
        server["protocol_type"] = "v2ray_protocol";
        server["authorization_string"] =
            "vless://" + kLargeRecordUuid
            + "@198.51.100.1:24443?type=tcp&encryption=none&security=tls&sni=a.example&alpn=" + alpn + "#big";
        break;
    }
    }
    return server;
}

// The largest record of the shape within the start's bound. Nesting stops at
// the dashboard's own depth (its record sits seven levels down), well before
// the bound.
Json hostileAtBound(Hostile shape)
{
    if (shape == Hostile::DeepNesting)
        return hostileEntry(shape, 26);
    int low = 1;
    int high = static_cast<int>(shape == Hostile::LongString ? StartSize::kBound.bytes : StartSize::kBound.values);
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (StartSize::withinBound(largeRecordWeight(hostileEntry(shape, middle))))
            low = middle;
        else
            high = middle - 1;
    }
    return hostileEntry(shape, low);
}

struct Case {
    std::string name;
    Json server;
    bool refused;
};

struct Run {
    bool ok = false;
    double tapToEndMs = 0;   // to the engine's start, or to the refusal's failed state
    double longestTurnMs = 0;
    double busiestCpuMs = 0;
    double toConnectedMs = 0; // accepted starts: to the connected state
    double longestToConnectedMs = 0;
};

QStringList toastTexts()
{
    QStringList texts;
    if (ToastLayer *layer = ToastLayer::global())
        for (QLabel *toast : layer->toasts())
            texts << toast->text();
    return texts;
}

Run measure(const Case &c, bool singBox)
{
    Json dashboard = productDashboard(40, 4);
    Json &servers = dashboard["Services"][0]["countries"][0]["servers"];
    servers.insert(servers.begin(), c.server);
    SessionOptions options;
    options.dashboard = std::move(dashboard);
    options.serviceInChild = true; // its copy of the dashboard weighs nothing here
    ProductSession session(std::move(options));
    Run run;
    if (!session.prepare() || !session.startSignedIn(120000)) {
        std::fprintf(stderr, "product_large_start: %s\n", qPrintable(session.error()));
        return run;
    }
    const QString engines = qEnvironmentVariable("VELMORANT_ENGINE_FOLDER");
    for (const char *geo : kGeoFiles) {
        QFile file(engines + QLatin1Char('/') + QLatin1String(geo));
        if (!file.open(QIODevice::WriteOnly) || file.write("geo") != 3)
            return run;
    }
    MainController &main = ProductSession::main();
    if (!main.selectedVpnService() || main.selectedVpnService()->id != "big") {
        std::fprintf(stderr, "product_large_start: the large server is not the selected one\n");
        return run;
    }
    // What signing in left (the dashboard's cache written, pictures) ends first;
    // then the heap is handed back as the program does after 2 s without
    // input, so the start takes its memory afresh, as a user's tap meets it.
    spinFor([] { return false; }, 3000);
    releaseFreedMemory();
    HomeScreen *home = ProductSession::shownHome();
    if (!home)
        return run;
    QWidget *circle = home->connectButton()->circle();
    const auto engineRuns = [&] { return (singBox ? session.records().singPID : session.records().xrayPID) != -1; };

    const qint64 tap = nowNs();
    // The tap comes in a turn of the loop, as a user's does.
    QTimer::singleShot(0, circle, [circle] { QTest::mouseClick(circle, Qt::LeftButton, {}, circle->rect().center()); });
    const bool ended = spinFor([&] { return engineRuns() || main.vpnStatus() == ReqStatus::FAILED; }, 120000);
    const qint64 end = nowNs();
    run.tapToEndMs = static_cast<double>(end - tap) / 1e6;
    run.longestTurnMs = longestTurnMs(tap, end);
    run.busiestCpuMs = busiestTurnCpuMs(tap, end);
    if (!ended)
        return run;
    if (c.refused) {
        const QString told = Localization::tr(QStringLiteral("serverConfigurationTooLarge"));
        run.ok = !engineRuns() && spinFor([&] { return toastTexts().contains(told); }, 5000);
        spinFor([] { return false; }, 500); // nothing follows the refusal
        run.ok = run.ok && !engineRuns() && main.vpnStatus() == ReqStatus::FAILED;
        return run;
    }
    const bool connected = spinFor([&] { return main.vpnStatus() == ReqStatus::SUCCESS; }, 60000);
    const qint64 up = nowNs();
    run.toConnectedMs = static_cast<double>(up - tap) / 1e6;
    run.longestToConnectedMs = longestTurnMs(tap, up);
    run.ok = connected && main.vpnStatus() != ReqStatus::FAILED;
    session.disconnect();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication service(argc, argv);
        return ProductSession::serveMain(QCoreApplication::arguments().mid(1));
    }
    if (const std::optional<int> ended = startBenchProcess(argc, argv, "product_large_start [RUNS=3] [CASE...]"))
        return *ended;
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const QStringList only = QCoreApplication::arguments().mid(2);
    QTextStream &out = figures();

    const std::vector<Case> cases = {
        {"baseline: a share-link server", largeServerEntry(Form::XrayRouting, 0, 0), false},
        {"at the bound: routing rules of a share-link server", largeServerAtBound(Form::XrayRouting), false},
        {"at the bound: a whole Xray configuration", largeServerAtBound(Form::XrayWhole), false},
        {"at the bound: a whole sing-box configuration", largeServerAtBound(Form::SingBoxWhole), false},
        {"refused: 90,000 routing rules of 18 domains, share link", largeServerAtDashboardBounds(Form::XrayRouting), true},
        {"refused: 90,000 route rules of 18 domains, whole sing-box", largeServerAtDashboardBounds(Form::SingBoxWhole),
         true},
        {"hostile at the bound: a plug-in's option string of unknown keys", hostileAtBound(Hostile::OptionString), false},
        {"hostile at the bound: an outbound of unknown keys", hostileAtBound(Hostile::ManyKeys), false},
        {"hostile at the bound: a list of DNS servers that go", hostileAtBound(Hostile::LongList), false},
        {"hostile at the bound: route rules nested as deep as the dashboard takes",
         hostileAtBound(Hostile::DeepNesting), false},
        {"hostile at the bound: a long password", hostileAtBound(Hostile::LongString), false},
        {"hostile at the bound: a share link's ALPN list", hostileAtBound(Hostile::AlpnList), false},
        {"hostile refused: an option string of 70,000 unknown keys", hostileEntry(Hostile::OptionString, 70'000), true},
    };
    out << "product_large_start: tap on the circle to the engine's start (or the refusal), median of " << runs
        << " runs; goal: longest turn of the loop <= " << kGoalMs << " ms" << Qt::endl;
    out << QStringLiteral("  bound: %1 values, %2 bytes").arg(StartSize::kBound.values).arg(StartSize::kBound.bytes)
        << Qt::endl;
    bool met = true;
    for (const Case &c : cases) {
        const QString name = QString::fromStdString(c.name);
        if (!only.isEmpty()
            && std::none_of(only.begin(), only.end(), [&](const QString &word) { return name.contains(word); }))
            continue;
        const bool singBox = c.server["protocol_type"] != "v2ray_protocol";
        const StartSize::Weight weight = largeRecordWeight(c.server);
        std::vector<double> toEnd, turns, cpu, toConnected, turnsToConnected;
        bool ok = true;
        for (int i = 0; i < runs && ok; ++i) {
            const Run run = measure(c, singBox);
            ok = run.ok;
            toEnd.push_back(run.tapToEndMs);
            turns.push_back(run.longestTurnMs);
            cpu.push_back(run.busiestCpuMs);
            toConnected.push_back(run.toConnectedMs);
            turnsToConnected.push_back(run.longestToConnectedMs);
        }
        const double longest = quantile(turns, 0.5);
        const bool fine = ok && longest <= kGoalMs;
        met = met && fine;
        out << QStringLiteral("  %1 (%2 MB of JSON; counted: %3 values, %4 bytes%5)")
                   .arg(name)
                   .arg(static_cast<double>(c.server.dump().size()) / 1e6, 0, 'f', 2)
                   .arg(weight.values)
                   .arg(weight.bytes)
                   .arg(c.refused ? QStringLiteral(", counted up to the bound") : QString())
            << Qt::endl;
        out << QStringLiteral("    %1: %2 ms (worst %3); longest turn %4 ms (worst %5, main thread CPU %6 ms)   %7")
                   .arg(c.refused ? QStringLiteral("tap to the refusal") : QStringLiteral("tap to the engine's start"))
                   .arg(quantile(toEnd, 0.5), 0, 'f', 1)
                   .arg(quantile(toEnd, 1.0), 0, 'f', 1)
                   .arg(longest, 0, 'f', 1)
                   .arg(quantile(turns, 1.0), 0, 'f', 1)
                   .arg(quantile(cpu, 0.5), 0, 'f', 1)
                   .arg(!ok    ? QStringLiteral("FAILED")
                        : fine ? QStringLiteral("met")
                               : QStringLiteral("MISSED"))
            << Qt::endl;
        if (!c.refused && ok)
            out << QStringLiteral("    tap to connected: %1 ms; longest turn until then %2 ms")
                       .arg(quantile(toConnected, 0.5), 0, 'f', 1)
                       .arg(quantile(turnsToConnected, 0.5), 0, 'f', 1)
                << Qt::endl;
    }
    return met ? 0 : 1;
}
