#include "application_main.h"

#include "app_delegate.h"
#include "main_window.h"
#include "start_marks.h"

#include <QApplication>

namespace velmorant::host {

namespace {

// What a main interface file would describe: the window's first frame and title.
constexpr int kInitialWidth = 800;
constexpr int kInitialHeight = 600;

} // namespace

int applicationMain(int argc, char *argv[])
{
    QApplication application(argc, argv);
    StartMarks::install(application);
    QApplication::setOrganizationName(QStringLiteral("Velmorant"));
    QApplication::setApplicationName(QStringLiteral("Velmorant"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORANT_HOST_VERSION));

    AppDelegate delegate;
    delegate.applyTo(application);

    // The main window is owned by the application for its whole life, like a
    // window loaded from an interface file: closing it only hides it.
    auto *window = new MainWindow(QRect(0, 0, kInitialWidth, kInitialHeight));
    window->setWindowTitle(QStringLiteral("Velmorant"));
    window->awakeFromNib();

    const int status = QApplication::exec();
    delete window;
    return status;
}

} // namespace velmorant::host
