#pragma once

#include <velmorant/embedder/plugin_registry.h>

#include <QCoro/QCoroTask>

namespace velmorant {

// The library's start-up sequence.
QCoro::Task<void> runBlock();

// The library's entry: attaches to the engine and runs the start-up to its end.
// A failure ends the start-up there; nothing of it reaches the host.
QCoro::Task<void> main(embedder::EngineContext *context);

} // namespace velmorant
