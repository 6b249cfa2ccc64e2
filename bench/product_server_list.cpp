// The server list over a large dashboard: opening it from the home screen's
// server row, and scrolling it from top to bottom with the mouse wheel.
//   product_server_list [SERVERS=5000] [RUNS=5]
// Opening: from the tap to the end of the first frame that paints the list.
// Scrolling: per wheel step, handling the wheel event plus the repaint it
// causes; a step above 16.7 ms misses a frame at 60 Hz. Every section is
// opened first, so all rows are scrolled past. The baseline is a list of 40
// servers in the same run.
#include "product_session.h"

#include "core/navigation/navigator.h"
#include "logic/main_controller.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/vpn_control_panel.h"
#include "ui/screens/servers/server_screen.h"
#include "composition/app.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>
#include <QWheelEvent>

#include <cstdio>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

constexpr double kOpenGoalMs = 300.0;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Figures {
    QString shape;
    std::vector<double> openMs;
    std::vector<double> stepMs;
    double refreshMs = 0; // the longest turn of the loop while the refresh of an opening was applied
    double refreshCpuMs = 0; // the most CPU time the main thread used in one of those turns
    int rows = 0;
};

ServerScreen *shownList()
{
    App *app = ProductSession::shell();
    return app ? qobject_cast<ServerScreen *>(app->shownScreen()) : nullptr;
}

bool refreshDone()
{
    return ProductSession::main().dashboardStatus() != ReqStatus::LOADING;
}

// Runs the loop until the watched paint happened and the pass that made it is over.
bool untilPainted(PaintWatch &watch, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!watch.seen() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.seen();
}

// Opens the list; the longest turn of the loop until the refresh the opening
// asks for is applied goes to `longestTurnMs`, the most CPU time the main
// thread used in one of them to `busiestCpuMs`.
double openOnce(PaintWatch &listPaint, double *longestTurnMs, double *busiestCpuMs, bool *ok)
{
    HomeScreen *home = ProductSession::shownHome();
    *ok = home != nullptr;
    if (!home)
        return 0;
    QWidget *row = home->controlPanel()->connectionRow();
    listPaint.reset();
    const qint64 start = nowNs();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    *ok = untilPainted(listPaint, 10000);
    const double ms = static_cast<double>(nowNs() - start) / 1e6;
    QElapsedTimer timer;
    timer.start();
    *longestTurnMs = 0;
    *busiestCpuMs = 0;
    while (*ok && !refreshDone() && timer.elapsed() < 20000) {
        const qint64 turn = nowNs();
        const qint64 cpu = threadCpuNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        *longestTurnMs = std::max(*longestTurnMs, static_cast<double>(nowNs() - turn) / 1e6);
        *busiestCpuMs = std::max(*busiestCpuMs, static_cast<double>(threadCpuNs() - cpu) / 1e6);
    }
    return ms;
}

bool backHome()
{
    Navigator::instance().pop();
    return spinFor([] { return ProductSession::shownHome() != nullptr && refreshDone(); }, 20000);
}

Figures measure(const QString &shape, int servers, int countries, int runs)
{
    Figures figures;
    figures.shape = shape;
    SessionOptions options;
    options.dashboard = productDashboard(servers, countries);
    ProductSession session(std::move(options));
    if (!session.prepare() || !session.startSignedIn()) {
        std::fprintf(stderr, "product_server_list: %s\n", qPrintable(session.error()));
        return figures;
    }
    spinFor([] { return false; }, 1000); // the home screen's first second
    PaintWatch listPaint([](QWidget *widget) { return enclosing<ServerScreen>(widget) != nullptr; });

    for (int run = 0; run < runs; ++run) {
        bool ok = false;
        double longest = 0;
        double busiest = 0;
        const double ms = openOnce(listPaint, &longest, &busiest, &ok);
        if (!ok) {
            std::fprintf(stderr, "product_server_list: the list did not open\n");
            return figures;
        }
        figures.openMs.push_back(ms);
        figures.refreshMs = std::max(figures.refreshMs, longest);
        figures.refreshCpuMs = std::max(figures.refreshCpuMs, busiest);
        if (run + 1 < runs && !backHome())
            return figures;
    }
    spinFor([] { return false; }, 500); // rows still being built
    if (ProductSession::main().dashboardStatus() != ReqStatus::SUCCESS)
        std::fprintf(stderr, "product_server_list: the refresh failed\n");

    // Every section open, as a user who opened them all, then the whole way down.
    ServerScreen *list = shownList();
    for (ServerExpansionList *section : list->sections()) {
        if (!section->isExpanded())
            QTest::mouseClick(section->header(), Qt::LeftButton, {}, section->header()->rect().center());
    }
    // Long sections make their rows over later turns: every row is scrolled past.
    const auto built = [list] {
        return std::none_of(list->sections().begin(), list->sections().end(),
                            [](ServerExpansionList *section) { return section->rows()->building(); });
    };
    if (!spinFor(built, 20000))
        std::fprintf(stderr, "product_server_list: the rows were not all made\n");
    for (ServerExpansionList *section : list->sections())
        figures.rows += static_cast<int>(section->rows()->count());
    spinFor([] { return false; }, 200);
    QScrollBar *bar = list->list()->verticalScrollBar();
    bar->setValue(0);
    spinFor([] { return false; }, 100);
    QWidget *viewport = list->list()->viewport();
    const QPoint inside(viewport->width() / 2, viewport->height() / 2);
    PaintWatch stepPaint([viewport](QWidget *widget) { return widget == viewport || viewport->isAncestorOf(widget); });
    for (int guard = 0; bar->value() < bar->maximum() && guard < 100000; ++guard) {
        // Straight to the viewport: a wheel event sent by hand does not travel
        // up from the row under the pointer, and no row takes the wheel.
        QWidget *target = viewport;
        const QPoint local = inside;
        QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        stepPaint.reset();
        const int before = bar->value();
        const qint64 start = nowNs();
        QApplication::sendEvent(target, &wheel);
        if (bar->value() == before) {
            std::fprintf(stderr, "product_server_list: a wheel step on %s did not scroll at %d of %d\n",
                         target->metaObject()->className(), before, bar->maximum());
            break;
        }
        untilPainted(stepPaint, 1000);
        figures.stepMs.push_back(static_cast<double>(nowNs() - start) / 1e6);
    }
    return figures;
}

void print(QTextStream &out, const Figures &f, bool withGoal)
{
    const double open = quantile(f.openMs, 0.5);
    out << QStringLiteral("  %1").arg(f.shape) << Qt::endl;
    out << QStringLiteral("    opens in %1 ms (median of %2, worst %3 ms)")
               .arg(open, 0, 'f', 1)
               .arg(f.openMs.size())
               .arg(quantile(f.openMs, 1.0), 0, 'f', 1);
    if (withGoal)
        out << QStringLiteral("   goal < %1 ms   %2").arg(kOpenGoalMs).arg(open < kOpenGoalMs ? "met" : "MISSED");
    out << Qt::endl;
    out << QStringLiteral("    longest turn of the loop while the refresh its opening asks for is applied: %1 ms"
                          " (the main thread's CPU time, at most %2 ms in one turn)")
               .arg(f.refreshMs, 0, 'f', 1)
               .arg(f.refreshCpuMs, 0, 'f', 1)
        << Qt::endl;
    const auto dropped = std::count_if(f.stepMs.begin(), f.stepMs.end(), [](double ms) { return ms > kFrameMs; });
    out << QStringLiteral(
               "    scrolling %1 rows in %2 wheel steps: median %3 ms, 95% %4 ms, worst %5 ms; %6 above %7 ms")
               .arg(f.rows)
               .arg(f.stepMs.size())
               .arg(quantile(f.stepMs, 0.5), 0, 'f', 2)
               .arg(quantile(f.stepMs, 0.95), 0, 'f', 2)
               .arg(quantile(f.stepMs, 1.0), 0, 'f', 2)
               .arg(dropped)
               .arg(kFrameMs, 0, 'f', 1);
    if (withGoal)
        out << QStringLiteral("   goal 0   %1").arg(dropped == 0 ? "met" : "MISSED");
    out << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> ended = startBenchProcess(argc, argv, "product_server_list [SERVERS=5000] [RUNS=5]"))
        return *ended;
    QApplication application(argc, argv);
    const int servers = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    QTextStream &out = figures();

    const Figures baseline = measure(QStringLiteral("baseline: 40 servers in 12 countries"), 40, 12, runs);
    const Figures spread = measure(QStringLiteral("%1 servers in 60 countries").arg(servers), servers, 60, runs);
    const Figures single = measure(QStringLiteral("%1 servers in one country").arg(servers), servers, 1, runs);
    out << "product_server_list:" << Qt::endl;
    print(out, baseline, false);
    print(out, spread, true);
    print(out, single, true);
    bool met = true;
    for (const Figures *f : {&spread, &single}) {
        met = met && !f->openMs.empty() && !f->stepMs.empty() && quantile(f->openMs, 0.5) < kOpenGoalMs
              && std::none_of(f->stepMs.begin(), f->stepMs.end(), [](double ms) { return ms > kFrameMs; });
    }
    return met ? 0 : 1;
}
