/*
 * Publishes a screen-info service that asks Qt for the screen list on every call, so answers
 * follow screens added or removed since. Each QScreen is copied into a Display by toDisplay, with
 * the screen's name as its id.
 */
#include "screen_info_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace velmorant::host {

namespace {

embedder::Display toDisplay(const QScreen *screen)
{
    embedder::Display display;
    display.id = screen->name();
    // A screen that reports no model is named by its screen name instead, so the name is blank
    // only when both are.
    display.name = screen->model().isEmpty() ? screen->name() : screen->model();
    display.size = QSizeF(screen->geometry().size());
    display.visibleArea = QRectF(screen->availableGeometry());
    display.scaleFactor = screen->devicePixelRatio();
    return display;
}

class ScreenInfo : public embedder::ScreenInfoService {
public:
    QList<embedder::Display> displays() const override
    {
        QList<embedder::Display> result;
        const auto screens = QGuiApplication::screens();
        for (const QScreen *screen : screens)
            result << toDisplay(screen);
        return result;
    }
    std::optional<embedder::Display> primaryDisplay() const override
    {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return toDisplay(screen);
        return std::nullopt;
    }
    QPointF cursorScreenPoint() const override { return QPointF(QCursor::pos()); }
};

} // namespace

void ScreenInfoPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<ScreenInfo>());
}

} // namespace velmorant::host
