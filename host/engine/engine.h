#pragma once

#include <velmorant/embedder/plugin_registry.h>

#include <QLibrary>
#include <QStringList>

#include <memory>

namespace velmorant::host {

// Runs the library: finds and loads App, and calls its entry on the event loop.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    embedder::Messenger *messenger() { return &m_messenger; }

    // Opens a method channel on the messenger with its handler, and notes it in the journal.
    void setMethodCallHandler(const QString &channel, embedder::MethodCallHandler handler)
    {
        record(QStringLiteral("channel:") + channel);
        m_messenger.setMethodCallHandler(channel, std::move(handler));
    }

    // Loads the library and queues its entry, so that it runs only after the
    // caller's set-up (services, channels) has finished. False when the library
    // or its entry cannot be found; errorString() says why.
    bool run(QWidget *view);
    QString errorString() const { return m_error; }
    // The library's end for a program that must end now
    // (embedder::LibraryEndNow): false when the library has none or ran out
    // of the budget.
    bool endNow(int budgetMs) const { return m_endNow && m_endNow(budgetMs); }
    QString libraryPath() const { return m_library.fileName(); }

    // The places searched for the library, in order: beside the program, then ../lib.
    static QStringList librarySearchPaths();

    // What was attached to the engine, in order ("registrar:<key>", "channel:<name>").
    QStringList setupJournal() const { return m_journal; }
    void record(const QString &entry) { m_journal << entry; }

private:
    embedder::Messenger m_messenger;
    embedder::EngineContext m_context;
    QLibrary m_library;
    embedder::LibraryEndNow m_endNow = nullptr;
    QString m_error;
    QStringList m_journal;
};

} // namespace velmorant::host
