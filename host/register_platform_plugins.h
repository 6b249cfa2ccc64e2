#pragma once

#include <velmorant/embedder/plugin_registry.h>

#include <QStringList>

namespace velmorant::host {

// The registration keys, in registration order.
QStringList platformPluginKeys();

// Registers the fourteen platform services with the registry, in a fixed order.
void registerPlatformPlugins(embedder::PluginRegistry *registry);

} // namespace velmorant::host
