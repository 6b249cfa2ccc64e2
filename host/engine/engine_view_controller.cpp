/*
 * Hosts the library's view: it creates the engine, starts it with itself as the view, shows an
 * error label when loading fails, and hands out one shared registrar per plug-in key for as long
 * as someone holds it, noting each new one in the engine's journal.
 */
#include "engine_view_controller.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace velmorant::host {

namespace {

// Forwards the engine's messenger and the hosting view through raw pointers; both are owned by the
// controller.
class Registrar : public embedder::PluginRegistrar {
public:
    Registrar(Engine *engine, QWidget *view) : m_engine(engine), m_view(view) {}
    embedder::Messenger *messenger() override { return m_engine->messenger(); }
    QWidget *view() override { return m_view; }

private:
    Engine *m_engine;
    QWidget *m_view;
};

} // namespace

EngineViewController::EngineViewController() : m_engine(std::make_unique<Engine>())
{
    setObjectName(QStringLiteral("EngineView"));
    auto *layout = new QVBoxLayout(this);
    // Zero margins let the library's view fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    if (!m_engine->run(this)) {
        qWarning().noquote() << "Velmorant: cannot load the App library:" << m_engine->errorString();
        showLoadError(m_engine->errorString());
    }
}

EngineViewController::~EngineViewController() = default;

std::shared_ptr<embedder::PluginRegistrar> EngineViewController::registrarForPlugin(const QString &key)
{
    // operator[] inserts an empty entry for a new key, and an empty or expired entry yields a new
    // registrar; a key whose registrar was released and is asked for again appears twice in the
    // order and the journal.
    if (auto existing = m_registrars[key].lock())
        return existing;
    auto registrar = std::make_shared<Registrar>(m_engine.get(), this);
    m_registrars[key] = registrar;
    m_registrarOrder << key;
    m_engine->record(QStringLiteral("registrar:") + key);
    return registrar;
}

QStringList EngineViewController::registrarKeys() const
{
    return m_registrarOrder;
}

void EngineViewController::showLoadError(const QString &text)
{
    auto *label = new QLabel(tr("Velmorant could not start its interface.\n\n%1").arg(text), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // The layout is the QVBoxLayout made in the constructor, so the label stands where the
    // library's view would have been.
    layout()->addWidget(label);
    // Nothing else would ever show the window: say why instead of staying invisible.
    QTimer::singleShot(0, this, [this]() { window()->show(); });
}

} // namespace velmorant::host
