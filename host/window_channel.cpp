/*
 * Turns the size of the screen that holds the focused window, or else of the primary screen, into
 * "width,height" text and answers the window channel's "screen_size" call with it.
 * handleWindowChannelCall hands mainScreenSize to answerWindowChannelCall, which takes the reader
 * as a parameter so that any other reader can be given in its place. When the reader finds no
 * screen, the call ends with a NO_SCREEN error instead of a size.
 */
#include "window_channel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <charconv>
#include <cmath>

namespace velmorant::host {

QString screenDimensionText(double value)
{
    char buffer[400]; // fixed notation of the largest double
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return QStringLiteral("0.0");
    QString text = QString::fromLatin1(buffer, static_cast<int>(end - buffer));
    // Fixed notation writes a whole value such as 1440 with no point, so it becomes "1440.0" here;
    // inf and nan are left as to_chars writes them.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString screenSizeText(const QSizeF &size)
{
    return screenDimensionText(size.width()) + QLatin1Char(',') + screenDimensionText(size.height());
}

std::optional<QSizeF> mainScreenSize()
{
    QScreen *screen = nullptr;
    if (QWindow *focus = QGuiApplication::focusWindow())
        screen = focus->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QSizeF(screen->geometry().size());
}

void answerWindowChannelCall(const embedder::MethodCall &call, embedder::MethodResult &result,
                             const ScreenReader &readScreen)
{
    if (call.method != QLatin1String("screen_size")) {
        result.notImplemented();
        return;
    }
    const std::optional<QSizeF> size = readScreen();
    if (!size) {
        result.error(QStringLiteral("NO_SCREEN"), QStringLiteral("No main screen is attached"));
        return;
    }
    result.success(screenSizeText(*size));
}

void handleWindowChannelCall(const embedder::MethodCall &call, embedder::MethodResult &result)
{
    answerWindowChannelCall(call, result, mainScreenSize);
}

} // namespace velmorant::host
