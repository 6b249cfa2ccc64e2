// Loaded into the built program by the journey test (LD_PRELOAD), never
// shipped: when the test leaves "<step>.ask" in the folder named by
// $VELMORANT_LAYOUT_PROBE, the shown windows go through the gallery's layout
// checks, and what they find goes to "<step>.found", one fault per line
// (empty when none).
#include "gallery/gallery_checks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

// The program's own children (sudo, the engines, the stand-ins) must not load
// this library: it is removed from the environment before main runs.
[[gnu::constructor]] void leaveChildrenAlone()
{
    ::unsetenv("LD_PRELOAD");
}

void answer(const QDir &folder)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no widgets
    for (const QString &ask : folder.entryList({QStringLiteral("*.ask")}, QDir::Files)) {
        QStringList found;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->isMinimized())
                for (const QString &fault :
                     velmorant::gallery::textsWithMissingGlyphs(window) + velmorant::gallery::layoutFaults(window))
                    found << window->windowTitle() + QStringLiteral(": ") + fault;
        const QString step = ask.chopped(4);
        // Written aside and renamed, so that the test never reads half a list.
        QFile part(folder.filePath(step + QStringLiteral(".part")));
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        part.write(found.join(QLatin1Char('\n')).toUtf8());
        part.close();
        QFile::remove(folder.filePath(step + QStringLiteral(".found")));
        part.rename(folder.filePath(step + QStringLiteral(".found")));
        QFile::remove(folder.filePath(ask));
    }
}

void startProbe()
{
    const QString folder = qEnvironmentVariable("VELMORANT_LAYOUT_PROBE");
    if (folder.isEmpty())
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [folder] { answer(QDir(folder)); });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
