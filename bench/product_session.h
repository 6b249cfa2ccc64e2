// The whole product in this process, as a signed-in user meets it: the
// library's real controllers, root view and screens over a real preferences
// file, the macOS tool and engine stand-ins, and the account service stand-in
// over TLS (in this process, or as a child so it weighs nothing here).
#pragma once

#include "core/json/field_table.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTextStream>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmorant {
class App;
struct ProcessRecords;
class HomeScreen;
class MainController;
} // namespace velmorant

namespace velmorant::bench {

// The program's own figures go to the standard output it was started with;
// the library's debug print, which writes there too, goes to /dev/null unless
// VELMORANT_BENCH_VERBOSE is set. Call before anything prints.
QTextStream &figures();

// Resident memory of a process (this one by default) in kB, -1 when unreadable.
long residentKb(qint64 pid = 0);

// Nanoseconds on one monotonic clock for the whole run.
qint64 nowNs();

// A dashboard of one Xray group with `servers` servers spread over
// `countries` countries (real codes, names in two languages), every fourth
// server with a status colour and two tags; a user with a limited plan.
json::Json productDashboard(int servers, int countries);

// One turn of the loop as the program's own loop makes it: one pass of the
// dispatcher over what is pending (without waiting for more), then the
// deferred deletions; returns its length in milliseconds.
double loopTurn();

// Runs the event loop until `done` or the time is up; returns `done()`.
bool spinFor(const std::function<bool()> &done, int timeoutMs);

// The longest turn of the loop that spinFor ran (from nowNs() at its start
// to its end) among those that ended after `fromNs` and began before `toNs`.
double longestTurnMs(qint64 fromNs, qint64 toNs);
// Among the same turns, the most CPU time the main thread used in one: what
// the program's own work took, without the time other processes held the
// machine's cores.
double busiestTurnCpuMs(qint64 fromNs, qint64 toNs);
// The CPU time this thread has used, in nanoseconds.
qint64 threadCpuNs();

// Wake-ups (voluntary context switches: the thread slept and was woken) and
// CPU time over a span of the program's own event loop left alone: no input,
// no spinning, nothing of the bench's but the one timer that ends the span.
struct RestFigures {
    double seconds = 0;
    long long mainWakeUps = 0;
    long long poolWakeUps = 0; // Qt's pooled threads, together
    int poolThreads = 0;       // of them, those that woke at all
    long long otherWakeUps = 0; // the process's other threads
    long long engineWakeUps = 0; // the engines and commands it started (not the service child)
    double cpuMs = 0;
    double engineCpuMs = 0;
    // Thread name → wake-ups, CPU ms (this process), for the detail line.
    std::map<QString, std::pair<long long, double>> byThread;
    // What the main thread handled: "paint <class>", "timer <class>", ... → count.
    std::map<QString, long long> events;

    double perSecond(long long count) const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
    double perMinute(double ms) const { return seconds > 0 ? ms * 60.0 / seconds : 0; }
};
RestFigures restFor(int ms);

// Median and the share at or above a fraction, of a copy.
double quantile(std::vector<double> values, double fraction);

struct SessionOptions {
    json::Json dashboard;
    // The account service as a child process: its memory is not this process's.
    bool serviceInChild = false;
    // Xray servers run on Debian's v2ray behind the engine stand-in.
    bool realXray = false;
};

class ProductSession {
public:
    explicit ProductSession(SessionOptions options);
    ~ProductSession();
    ProductSession(const ProductSession &) = delete;
    ProductSession &operator=(const ProductSession &) = delete;

    // Store, tools, service and client, before any screen exists.
    bool prepare();
    // Builds the root view and lets the start-up run: the password step
    // (stored), the first dashboard and the home screen. Waits for the home
    // screen over the loaded dashboard.
    bool startSignedIn(int timeoutMs = 30000);
    QString error() const { return m_error; }

    QWidget *view() const { return m_view.get(); }
    static App *shell();
    static MainController &main();
    // The home screen when it is the shown page.
    static HomeScreen *shownHome();
    // When the service last handed over a dashboard reply (in-process service only).
    qint64 dashboardReplyNs() const;
    // The command layer's records of this run (the engines' process ids).
    const ProcessRecords &records() const;

    // Starts a connection from the home screen's circle and waits for it.
    bool connectFromHome(int timeoutMs = 30000);
    bool disconnect(int timeoutMs = 30000);

    // The program's own argument that turns it into the service's child:
    //   PROGRAM --serve CERT KEY DASHBOARD_FILE
    static int serveMain(const QStringList &arguments);

private:
    struct Parts;
    SessionOptions m_options;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<QWidget> m_view;
    QString m_error;
};

// Paint events on widgets that `match` accepts, with the time of the first
// one since the last `reset`.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<bool(QWidget *)> match);
    ~PaintWatch() override;
    void reset() { m_firstNs = 0; }
    bool seen() const { return m_firstNs != 0; }
    qint64 firstNs() const { return m_firstNs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool(QWidget *)> m_match;
    qint64 m_firstNs = 0;
};

// Whether `widget` lies inside a widget of type T; that widget or null.
template <class T>
T *enclosing(QWidget *widget)
{
    for (QObject *at = widget; at; at = at->parent())
        if (auto *found = qobject_cast<T *>(at))
            return found;
    return nullptr;
}

// Makes this process and its children a network of their own (loopback only),
// so the engines' fixed local ports meet nobody else's. Needs root.
bool enterPrivateNetwork(QString *error);

// What every whole-product program does before its QApplication: "-h" prints
// the usage line, then the process enters its private network. Gives the exit
// code when the program should end here.
std::optional<int> startBenchProcess(int argc, char *argv[], const char *usage);

} // namespace velmorant::bench
