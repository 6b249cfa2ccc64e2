// From the dashboard reply's arrival to the home screen showing it: a
// signed-in start without a cached dashboard, the reply from the account
// service over TLS, until the home screen paints the selected server.
//   product_dashboard [SERVERS=5000] [RUNS=3]
// The baseline is a small dashboard of 40 servers in the same run.
#include "product_session.h"

#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/vpn_control_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

constexpr double kGoalMs = 1000.0;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Run {
    double replyToHomeMs = -1;
    double readTurnMs = 0; // the longest turn of the loop from the reply until the home screen shows it
    double readTurnCpuMs = 0; // the most CPU time the main thread used in one of those turns
    double longestTurnMs = 0; // of the loop in the two seconds after, the cache written among them
};

Run measure(int servers)
{
    SessionOptions options;
    options.dashboard = productDashboard(servers, std::min(60, std::max(1, servers / 80)));
    ProductSession session(std::move(options));
    // The first paint inside the home screen after the reply that shows the
    // chosen server of the loaded dashboard.
    PaintWatch shown([&](QWidget *widget) {
        HomeScreen *home = enclosing<HomeScreen>(widget);
        const MainController &main = ProductSession::main();
        if (!home || session.dashboardReplyNs() == 0 || !main.isDashboardLoaded() || !main.selectedVpnService())
            return false;
        const QString name = QString::fromStdString(main.selectedVpnService()->name.value_or(""));
        return !name.isEmpty() && home->controlPanel()->connectionSubtitle().contains(name, Qt::CaseInsensitive);
    });
    Run run;
    if (!session.prepare() || !session.startSignedIn() || !spinFor([&] { return shown.seen(); }, 10000)) {
        std::fprintf(stderr, "product_dashboard: %s\n", qPrintable(session.error()));
        return run;
    }
    run.replyToHomeMs = static_cast<double>(shown.firstNs() - session.dashboardReplyNs()) / 1e6;
    run.readTurnMs = longestTurnMs(session.dashboardReplyNs(), shown.firstNs());
    run.readTurnCpuMs = busiestTurnCpuMs(session.dashboardReplyNs(), shown.firstNs());
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 2000) {
        run.longestTurnMs = std::max(run.longestTurnMs, loopTurn());
    }
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> ended = startBenchProcess(argc, argv, "product_dashboard [SERVERS=5000] [RUNS=3]"))
        return *ended;
    QApplication application(argc, argv);
    const int servers = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTextStream &out = figures();

    std::vector<double> small;
    std::vector<double> large;
    std::vector<double> stalls;
    std::vector<double> readTurns;
    std::vector<double> readTurnsCpu;
    std::vector<double> smallTurns; // the screens' own share: a small dashboard has little to read
    for (int i = 0; i < runs; ++i) {
        for (auto [count, into] : {std::pair{40, &small}, std::pair{servers, &large}}) {
            const Run run = measure(count);
            if (run.replyToHomeMs < 0)
                return 1;
            into->push_back(run.replyToHomeMs);
            if (into == &large) {
                stalls.push_back(run.longestTurnMs);
                readTurns.push_back(run.readTurnMs);
                readTurnsCpu.push_back(run.readTurnCpuMs);
            } else {
                smallTurns.push_back(run.readTurnMs);
            }
        }
    }
    const double baseline = quantile(small, 0.5);
    const double figure = quantile(large, 0.5);
    out << "product_dashboard: reply to the home screen showing the selected server, median of " << runs << Qt::endl;
    out << QStringLiteral("  baseline, 40 servers:   %1 ms").arg(baseline, 0, 'f', 1) << Qt::endl;
    out << QStringLiteral("  %1 servers:           %2 ms (worst %3 ms, %4x the baseline)   goal <= %5 ms   %6")
               .arg(servers)
               .arg(figure, 0, 'f', 1)
               .arg(quantile(large, 1.0), 0, 'f', 1)
               .arg(baseline > 0 ? figure / baseline : 0, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(figure <= kGoalMs ? "met" : "MISSED")
        << Qt::endl;
    out << QStringLiteral(
               "  longest turn of the loop from the reply until the home screen shows it: %1 ms (worst %2 ms)"
               "   goal <= %3 ms   %4")
               .arg(quantile(readTurns, 0.5), 0, 'f', 1)
               .arg(quantile(readTurns, 1.0), 0, 'f', 1)
               .arg(kFrameMs, 0, 'f', 1)
               .arg(quantile(readTurns, 0.5) <= kFrameMs ? "met" : "MISSED")
        << Qt::endl;
    out << QStringLiteral("    the most CPU time the main thread used in one of those turns: %1 ms (worst %2 ms)")
               .arg(quantile(readTurnsCpu, 0.5), 0, 'f', 1)
               .arg(quantile(readTurnsCpu, 1.0), 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("    the same for the baseline's 40 servers: %1 ms").arg(quantile(smallTurns, 0.5), 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("  then the longest turn of the loop in the next 2 s (the cache written): %1 ms")
               .arg(quantile(stalls, 0.5), 0, 'f', 1)
        << Qt::endl;
    return figure <= kGoalMs && quantile(readTurns, 0.5) <= kFrameMs ? 0 : 1;
}
