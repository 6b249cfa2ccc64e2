#pragma once

#include "messenger.h"

class QWidget;

namespace velmorant::embedder {

// What a platform service gets when it registers: the engine's messenger and view.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual Messenger *messenger() = 0;
    virtual QWidget *view() = 0;
    void publish(std::shared_ptr<PlatformService> service) { messenger()->publishService(std::move(service)); }
};

// Hands out one registrar per key.
class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    virtual std::shared_ptr<PluginRegistrar> registrarForPlugin(const QString &key) = 0;
};

// What the engine hands to the library's entry.
struct EngineContext {
    Messenger *messenger = nullptr;
    QWidget *view = nullptr; // the library puts its root view in here
};

// The library's default entry, looked up by this name; it returns at once and
// runs its start-up on the event loop.
using LibraryEntry = void (*)(EngineContext *);
inline constexpr const char *kLibraryEntrySymbol = "velmorant_library_main";
// The library's end for a program that must end now (a second quit signal):
// it puts back what a connection changed on the system and ends the engines,
// blocking, within the budget; whether all of it ended in time. The host
// ends the process afterwards.
using LibraryEndNow = bool (*)(int budgetMs);
inline constexpr const char *kLibraryEndNowSymbol = "velmorant_library_end_now";
inline constexpr const char *kLibraryName = "App";

} // namespace velmorant::embedder
