#include "animation_runtime_plugin.h"

namespace velmorant::host {

// The vector animation is drawn by the library's own SVG renderer, so the
// runtime's native side has nothing to offer; the entry keeps its place.
void AnimationRuntimePlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &) {}

} // namespace velmorant::host
