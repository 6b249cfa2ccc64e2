#pragma once

#include <velmorant/embedder/messenger.h>

#include <QSizeF>

#include <functional>
#include <optional>

namespace velmorant::host {

inline constexpr const char *kWindowChannelName = "velmorant/channeling";

// The shortest decimal text that reads back as the same double, "." as the
// point under every locale, and a whole number with one zero after the point.
QString screenDimensionText(double value);

// "width,height".
QString screenSizeText(const QSizeF &size);

// The size, in logical points, of the screen that holds the focused window, or
// of the primary screen; nothing when no screen is attached. Read anew at every call.
std::optional<QSizeF> mainScreenSize();

using ScreenReader = std::function<std::optional<QSizeF>()>;

// Answers every call exactly once: "screen_size" with the size text, any other
// method with not-implemented. Arguments are never read.
void answerWindowChannelCall(const embedder::MethodCall &call, embedder::MethodResult &result,
                             const ScreenReader &readScreen);

// The handler the main window sets on the channel: reads the real main screen.
void handleWindowChannelCall(const embedder::MethodCall &call, embedder::MethodResult &result);

} // namespace velmorant::host
