#pragma once

#include <QCoro/QCoroTask>
#include <QSizeF>

namespace velmorant {

// The size of the library's window, from the main screen's size the host reports.
class DesktopScreenSize {
public:
    static constexpr const char *kChannel = "velmorant/channeling";
    static constexpr double kWindowWidth = 400;
    static constexpr double kWindowHeight = 760;

    // Asks the host's window channel for "screen_size", prints the answer and
    // derives the window size. Fails when the host does not answer with text.
    static QCoro::Task<QSizeF> desktopScreenSize();

    // The window size for an answer "width,height". Throws PlatformException
    // when a piece is missing or the width is not a number.
    static QSizeF windowSizeForAnswer(const QString &answer);

    // 760 on screens tall enough (and for a height that is not a number), else the height less 60.
    static double windowHeightForScreenHeight(double screenHeight);
};

} // namespace velmorant
