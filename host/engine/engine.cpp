/*
 * Finds the library beside the program or in ../lib, loads it so that it is never unloaded,
 * resolves its entry and its optional end-now function, and queues the entry to run on the view's
 * event loop with the messenger and view in its context.
 */
#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace velmorant::host {

Engine::Engine() = default;
Engine::~Engine() = default; // the library stays loaded: its objects may outlive the engine

QStringList Engine::librarySearchPaths()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(embedder::kLibraryName);
    return {QDir(programDir).filePath(name), QDir(programDir).filePath(QStringLiteral("../lib/")) + name};
}

bool Engine::run(QWidget *view)
{
    QStringList errors;
    embedder::LibraryEntry entry = nullptr;
    // The first candidate that both loads and exports the entry wins; the errors of every failed
    // candidate are kept for errorString().
    for (const QString &candidate : librarySearchPaths()) {
        m_library.setFileName(candidate);
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!m_library.load()) {
            errors << m_library.errorString();
            continue;
        }
        entry = reinterpret_cast<embedder::LibraryEntry>(m_library.resolve(embedder::kLibraryEntrySymbol));
        if (entry)
            break;
        // A loaded library without the entry is passed over, and m_library then holds the last
        // candidate tried.
        errors << m_library.errorString();
    }
    if (!entry) {
        m_error = errors.join(QStringLiteral("; "));
        return false;
    }
    // May be null; endNow() then returns false.
    m_endNow = reinterpret_cast<embedder::LibraryEndNow>(m_library.resolve(embedder::kLibraryEndNowSymbol));
    m_context.messenger = &m_messenger;
    m_context.view = view;
    // With the view as context, the call waits until the caller's set-up returns, and it is
    // dropped if the view is destroyed first.
    QTimer::singleShot(0, view, [this, entry]() { entry(&m_context); });
    return true;
}

} // namespace velmorant::host
