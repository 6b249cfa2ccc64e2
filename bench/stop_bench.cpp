// How long a disconnect takes: a sing-box connection in proxy mode over four
// network services (and a disabled one) is stopped through the command layer,
// timed from the toggle until its stopped code is posted and every DNS and
// proxy change has run; beside it the tool calls the stop made (networksetup
// reads, and changes under sudo). Over the tool and engine stand-ins, which
// start a shell each as the real tools start a process.
//   bench_stop [ROUNDS=7]
#include "opened_store.h"

#include "core/plugin_port/engine_event_channels.h"
#include "core/utils/aes256.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/session.h"

#include "support/child_processes.h"
#include "support/engine_folder.h"
#include "support/standin_tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace velmorant;

namespace {

// Runs the loop, woken by events or every few milliseconds, until `done`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(2);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

struct Stop {
    double ms = 0;
    int reads = 0;   // networksetup without sudo
    int changes = 0; // networksetup under sudo
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    bench::OpenedStore store;
    testing::StandinTools tools;
    tools.setSudoPassword(QStringLiteral("adm1n"));
    Session session;
    session.setAdminPassword(QStringLiteral("adm1n"));
    CommandsUnix::setAdminPassword(&session);
    ProcessRecords records;
    CommandsUnix::setRecords(&records);
    QTemporaryDir engines;
    testing::placeEngines(engines.path(), {"sing-box"});
    const testing::EngineFolderHook engineHook(engines.path());
    testing::runTask(SharedStore::set(QStringLiteral("integrationPathKey"), engines.path()));
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    records.encryptedSingBoxConfig = Aes256::encrypt(
        QStringLiteral(R"({"inbounds":[{"type":"mixed","listen_port":2080}],"outbounds":[{"type":"direct"}]})"));
    tools.setNetworkServices({QStringLiteral("Wi-Fi"), QStringLiteral("Ethernet"), QStringLiteral("USB 10/100/1000 LAN"),
                              QStringLiteral("Thunderbolt Bridge"), QStringLiteral("*Bluetooth PAN")});
    tools.setDnsServers(QStringLiteral("Wi-Fi"), {QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")});
    tools.setDnsServers(QStringLiteral("Ethernet"), {QStringLiteral("192.168.1.1")});

    std::vector<int> codes;
    connectionEventStreamV2Ray().listen([&codes](int code) { codes.push_back(code); });
    const auto settled = [] { return CommandsUnix::networkSettingsIdle(); };

    std::vector<Stop> stops;
    for (int round = 0; round < rounds; ++round) {
        codes.clear();
        testing::runTask(CommandsUnix::toggleSingBox());
        const auto connected = [&] {
            return std::count(codes.begin(), codes.end(), wireCode(V2rayState::connected)) > 0;
        };
        if (!waitUntil([&] { return connected() && settled(); })) {
            std::fprintf(stderr, "the connection did not come up\n");
            return 1;
        }
        const std::size_t callsBefore = tools.calls().size();
        QElapsedTimer timer;
        timer.start();
        testing::runTask(CommandsUnix::toggleSingBox());
        const auto stopped = [&] { return !codes.empty() && codes.back() == wireCode(V2rayState::stopped); };
        if (!waitUntil([&] { return stopped() && settled() && !testing::hasChildProcesses(); })) {
            std::fprintf(stderr, "the stop did not end\n");
            return 1;
        }
        Stop stop;
        stop.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const std::vector<QStringList> calls = tools.calls();
        for (std::size_t i = callsBefore; i < calls.size(); ++i) {
            if (calls[i].value(0) != QLatin1String("networksetup"))
                continue;
            const bool change = calls[i].value(1).startsWith(QLatin1String("-set"));
            (change ? stop.changes : stop.reads) += 1;
        }
        stops.push_back(stop);
    }
    std::vector<double> times;
    for (const Stop &stop : stops)
        times.push_back(stop.ms);
    std::printf(
        "stop of a proxy-mode sing-box connection, 4 services: median %.0f ms (min %.0f, max %.0f) over %d rounds;"
        " networksetup per stop: %d reads, %d changes under sudo\n",
        median(times), *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
        rounds, stops.back().reads, stops.back().changes);
    return 0;
}
