#include "main_window.h"

#include "engine/engine_view_controller.h"
#include "register_platform_plugins.h"
#include "window_channel.h"

namespace velmorant::host {

MainWindow::MainWindow(const QRect &contentRect, Qt::WindowFlags flags) : QMainWindow(nullptr, flags)
{
    setGeometry(contentRect);
}

void MainWindow::awakeFromNib()
{
    auto *viewController = new EngineViewController();
    const QRect frame = geometry();
    setCentralWidget(viewController); // the window owns it from here on
    setGeometry(frame);                // installing the content must not move or resize the window

    registerPlatformPlugins(viewController);

    // No object keeps the channel: the handler stays registered with the messenger.
    viewController->engine()->setMethodCallHandler(QString::fromLatin1(kWindowChannelName), handleWindowChannelCall);
}

} // namespace velmorant::host
