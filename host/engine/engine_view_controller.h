#pragma once

#include "engine.h"

#include <QWidget>

#include <map>

class QLabel;

namespace velmorant::host {

// The view that hosts the library: owns the engine and acts as the plug-in
// registry. Made with no arguments, it loads App and runs its default entry.
class EngineViewController : public QWidget, public embedder::PluginRegistry {
    Q_OBJECT
public:
    EngineViewController();
    ~EngineViewController() override;

    Engine *engine() { return m_engine.get(); }

    std::shared_ptr<embedder::PluginRegistrar> registrarForPlugin(const QString &key) override;
    QStringList registrarKeys() const;

private:
    void showLoadError(const QString &text);

    std::unique_ptr<Engine> m_engine;
    std::map<QString, std::weak_ptr<embedder::PluginRegistrar>> m_registrars;
    QStringList m_registrarOrder;
};

} // namespace velmorant::host
