#pragma once

#include <velmorant/embedder/plugin_registry.h>
#include <velmorant/embedder/services.h>

namespace velmorant::host {

// Right to left when a label is written right to left (Persian, Arabic).
Qt::LayoutDirection menuDirection(const QList<embedder::TrayMenuItem> &items);

struct TrayPlugin {
    static void registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar);
};

} // namespace velmorant::host
