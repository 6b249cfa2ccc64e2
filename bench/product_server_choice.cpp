// Choosing a very large server record in the server list of the signed-in
// product: from the tap on its row until what the choice stores is on disk,
// the longest turn of the loop. The records: the largest a start takes (at its
// bound, routing rules of a share-link server and a whole sing-box
// configuration) and the largest the dashboard's bounds let through (90,000
// rules of 18 domains). The baseline is a share-link server without routing
// of its own. Each record comes through the product's own dashboard reading,
// beside 40 ordinary servers; the first of those is selected at the sign-in.
// Exits non-zero when a choice fails or its longest turn passes the goal.
//   product_server_choice [RUNS=3] [CASE...]   (cases whose name holds one of the words)
#include "large_records.h"
#include "product_session.h"

#include "composition/app.h"
#include "core/utils/memory_release.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/vpn_control_panel.h"
#include "ui/screens/servers/server_screen.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

constexpr double kGoalMs = 100.0;
const QString kMark = QStringLiteral("benchChoiceMark");

struct Case {
    std::string name;
    json::Json server;
};

struct Run {
    bool ok = false;
    double longestTurnMs = 0;
    double busiestCpuMs = 0;
    qsizetype storedBytes = 0; // of the stored selection, once on disk
};

ServerScreen *shownList()
{
    App *app = ProductSession::shell();
    return app ? qobject_cast<ServerScreen *>(app->shownScreen()) : nullptr;
}

// Runs the loop until every change of the settings made so far is on disk:
// a change made now joins the next write, which follows the ones going.
bool untilStored(int round)
{
    QCoro::Task<bool> mark = SharedStore::set(kMark, QString::number(round));
    return spinFor([&mark] { return mark.isReady(); }, 600000);
}

// What the sign-in and the list's opening left (the dashboard's cache is
// written a second after each reply) ends; then the heap is handed back, as
// the program does after 2 s without input.
bool settle(int round)
{
    spinFor([] { return false; }, 3000);
    const bool stored = untilStored(round);
    releaseFreedMemory();
    return stored;
}

Run measure(const Case &c)
{
    json::Json dashboard = productDashboard(40, 4);
    json::Json &servers = dashboard["Services"][0]["countries"][0]["servers"];
    servers.insert(servers.begin() + 1, c.server);
    SessionOptions options;
    options.dashboard = std::move(dashboard);
    options.serviceInChild = true; // its copy of the dashboard weighs nothing here
    ProductSession session(std::move(options));
    Run run;
    if (!session.prepare() || !session.startSignedIn(600000)) {
        std::fprintf(stderr, "product_server_choice: %s\n", qPrintable(session.error()));
        return run;
    }
    MainController &main = ProductSession::main();
    if (!main.selectedVpnService() || main.selectedVpnService()->id == "big") {
        std::fprintf(stderr, "product_server_choice: an ordinary server should be the selected one\n");
        return run;
    }
    HomeScreen *home = ProductSession::shownHome();
    if (!home || !settle(1))
        return run;
    QWidget *listRow = home->controlPanel()->connectionRow();
    QTest::mouseClick(listRow, Qt::LeftButton, {}, listRow->rect().center());
    // The list asks for a fresh dashboard as it opens.
    if (!spinFor([&main] { return shownList() && main.dashboardStatus() != ReqStatus::LOADING; }, 600000) || !settle(2)) {
        std::fprintf(stderr, "product_server_choice: the list did not open\n");
        return run;
    }
    ServerScreen *list = shownList();
    if (!list || list->sections().empty() || !list->sections().front()->isExpanded()) {
        std::fprintf(stderr, "product_server_choice: the selected server's country is not open\n");
        return run;
    }
    ServerRowsView *rows = list->sections().front()->rows();
    if (!spinFor([rows] { return !rows->building(); }, 60000) || rows->count() < 2) {
        std::fprintf(stderr, "product_server_choice: the rows were not made\n");
        return run;
    }

    const qint64 tap = nowNs();
    // The tap comes in a turn of the loop, as a user's does.
    QTimer::singleShot(0, rows, [rows] { QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(1).center()); });
    const auto chosen = [&main] { return main.selectedVpnService() && main.selectedVpnService()->id == "big"; };
    if (!spinFor(chosen, 600000) || !untilStored(3)) {
        std::fprintf(stderr, "product_server_choice: the server was not chosen\n");
        return run;
    }
    const qint64 end = nowNs();
    run.longestTurnMs = longestTurnMs(tap, end);
    run.busiestCpuMs = busiestTurnCpuMs(tap, end);
    run.storedBytes = SharedStore::get(QStringLiteral("selectedVpnService"), QString())->size();
    run.ok = ProductSession::shownHome() != nullptr;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication service(argc, argv);
        return ProductSession::serveMain(QCoreApplication::arguments().mid(1));
    }
    if (const std::optional<int> ended = startBenchProcess(argc, argv, "product_server_choice [RUNS=3] [CASE...]"))
        return *ended;
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const QStringList only = QCoreApplication::arguments().mid(2);
    QTextStream &out = figures();

    const std::vector<Case> cases = {
        {"baseline: a share-link server", largeServerEntry(Form::XrayRouting, 0, 0)},
        {"at the start's bound: routing rules of a share-link server", largeServerAtBound(Form::XrayRouting)},
        {"at the start's bound: a whole sing-box configuration", largeServerAtBound(Form::SingBoxWhole)},
        {"at the dashboard's bounds: 90,000 routing rules of 18 domains, share link",
         largeServerAtDashboardBounds(Form::XrayRouting)},
    };
    out << "product_server_choice: tap on a server's row in the list until what the choice stores is on disk, "
           "median of "
        << runs << " runs; goal: longest turn of the loop <= " << kGoalMs << " ms" << Qt::endl;
    bool met = true;
    for (const Case &c : cases) {
        const QString name = QString::fromStdString(c.name);
        if (!only.isEmpty()
            && std::none_of(only.begin(), only.end(), [&](const QString &word) { return name.contains(word); }))
            continue;
        const StartSize::Weight weight = largeRecordWeight(c.server);
        std::vector<double> turns, cpu;
        qsizetype stored = 0;
        bool ok = true;
        for (int i = 0; i < runs && ok; ++i) {
            const Run run = measure(c);
            ok = run.ok;
            turns.push_back(run.longestTurnMs);
            cpu.push_back(run.busiestCpuMs);
            stored = run.storedBytes;
        }
        const double longest = quantile(turns, 0.5);
        const bool fine = ok && longest <= kGoalMs;
        met = met && fine;
        out << QStringLiteral("  %1 (%2 MB of JSON; a start counts %3 values, %4 bytes)")
                   .arg(name)
                   .arg(static_cast<double>(c.server.dump().size()) / 1e6, 0, 'f', 2)
                   .arg(weight.values)
                   .arg(weight.bytes)
            << Qt::endl;
        out << QStringLiteral("    longest turn %1 ms (worst %2, main thread CPU %3 ms); stored: %4   %5")
                   .arg(longest, 0, 'f', 1)
                   .arg(quantile(turns, 1.0), 0, 'f', 1)
                   .arg(quantile(cpu, 0.5), 0, 'f', 1)
                   .arg(stored > 0 ? QStringLiteral("%1 MB").arg(static_cast<double>(stored) / 1e6, 0, 'f', 2)
                                   : QStringLiteral("nothing"))
                   .arg(!ok    ? QStringLiteral("FAILED")
                        : fine ? QStringLiteral("met")
                               : QStringLiteral("MISSED"))
            << Qt::endl;
    }
    return met ? 0 : 1;
}
