#include "application_main.h"

#include "app_delegate.h"
#include "end_from_under.h"
#include "engine/engine_view_controller.h"
#include "main_window.h"
#include "single_instance.h"
#include "start_marks.h"
#include "termination_requests.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace velmorant::host {

namespace {

// What a main interface file would describe: the window's first frame and title.
constexpr int kInitialWidth = 800;
constexpr int kInitialHeight = 600;
// How long a second quit signal lets the library put the network back.
constexpr int kEndNowBudgetMs = 2000;

} // namespace

int applicationMain(int argc, char *argv[])
{
    QApplication application(argc, argv);
    StartMarks::install(application);
    QApplication::setOrganizationName(QStringLiteral("Velmorant"));
    QApplication::setApplicationName(QStringLiteral("Velmorant"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORANT_HOST_VERSION));

    // Before the library loads: its start-up clean-up ends every engine by name,
    // also the one of a program already running.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!instance.claim())
        return 0;

    AppDelegate delegate;
    delegate.applyTo(application);

    // The main window is owned by the application for its whole life, like a
    // window loaded from an interface file: closing it only hides it.
    auto *window = new MainWindow(QRect(0, 0, kInitialWidth, kInitialHeight));
    window->setWindowTitle(QStringLiteral("Velmorant"));
    window->awakeFromNib();

    // The end that cannot wait: the library puts the network back and ends
    // the engines, bounded. It runs at a second quit signal, and when the
    // process ends from under the loop (the display lost, a library's exit()).
    std::optional<EndFromUnder> endNow(std::in_place, [window] {
        if (auto *view = qobject_cast<EngineViewController *>(window->centralWidget()))
            if (!view->engine()->endNow(kEndNowBudgetMs))
                QTextStream(stderr) << "Velmorant: the network could not be put back in time\n";
    });
    // A kill, a logout or a shutdown asks the application to quit, as the
    // platform's own terminate request does: the library ends in order. A
    // second request does not wait for that end, but the library still puts
    // the network back and ends the engines first.
    TerminationRequests termination({}, [&endNow](int signal) {
        if (endNow)
            endNow->endOnce();
        TerminationRequests::takeSignalsOwnAction(signal);
    });
    if (!termination.install())
        QTextStream(stderr) << "Velmorant: termination signals end the program without its orderly end\n";
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        QTextStream(stderr) << "Velmorant: another start brings this window to the front\n";
        bringToFront(*window);
    });

    const int status = QApplication::exec();
    endNow.reset(); // the program's own end follows
    delete window;
    return status;
}

} // namespace velmorant::host
