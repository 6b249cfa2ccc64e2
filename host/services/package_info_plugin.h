/*
 * Declares the function that publishes the package-information service through a registrar.
 */
#pragma once

#include <velmorant/embedder/plugin_registry.h>
#include <velmorant/embedder/services.h>

namespace velmorant::host {

struct PackageInfoPlugin {
    static void registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar);
};

} // namespace velmorant::host
