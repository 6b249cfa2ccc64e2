#include "app.h"

#include "core/plugin_port/desktop_screen_size.h"
#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Stands in for the root view until the screens exist.
void showPlaceholderView(QWidget *view)
{
    if (!view)
        return;
    auto *label = new QLabel(QStringLiteral("Velmorant"), view);
    label->setObjectName(QStringLiteral("PlaceholderRootView"));
    label->setAlignment(Qt::AlignCenter);
    if (!view->layout())
        new QVBoxLayout(view);
    view->layout()->addWidget(label);
}

} // namespace

QCoro::Task<void> runBlock()
{
    auto window = Platform::service<embedder::WindowControlService>();
    window->ensureInitialized();

    const QSizeF size = co_await DesktopScreenSize::desktopScreenSize();

    window->setMaximizable(false);
    window->setMinimizable(true);
    // Minimum and maximum equal to the size: the window cannot be resized.
    window->setSize(size);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->center();
    window->setSkipTaskbar(false);
    window->show();
    window->focus();

    showPlaceholderView(Platform::view());
}

QCoro::Task<void> main(embedder::EngineContext *context)
{
    try {
        Platform::attach(context->messenger, context->view);
        co_await runBlock();
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("start-up ended: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace velmorant

// The default entry the engine looks up. It returns at once; the start-up runs
// on the event loop and finishes by itself.
extern "C" Q_DECL_EXPORT void velmorant_library_main(velmorant::embedder::EngineContext *context)
{
    velmorant::main(context);
}
