#pragma once

#include <QColor>

namespace velmorant {

// A few fixed colours; the main colour follows the stored theme name.
class AppColorss {
public:
    static inline QColor buttonGradientBlue1 = QColor::fromRgba(0xFF5B3FC8);
    static inline QColor loginIconColor = QColor::fromRgba(0xFF9CADF2);
    static inline QColor forgotPasswordTextColor = QColor::fromRgba(0xFF08174E);
    static inline QColor logoutColor = QColor::fromRgba(0xFFED4C5C);
    static inline QColor unActiveColor = QColor::fromRgba(0xFFE4E4E4);
    static inline QColor mainAppColor = QColor::fromRgba(0xFF5B3FC8);

    // Recomputes the colours from the stored theme name.
    static void toggleColors();
};

} // namespace velmorant
