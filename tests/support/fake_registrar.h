// A plug-in registrar for host service tests: its own messenger, no view.
#pragma once

#include <velmorant/embedder/plugin_registry.h>

namespace velmorant::testing {

class FakeRegistrar : public embedder::PluginRegistrar {
public:
    embedder::Messenger *messenger() override { return &m_messenger; }
    QWidget *view() override { return nullptr; }

private:
    embedder::Messenger m_messenger;
};

} // namespace velmorant::testing
