#pragma once

#include <QFont>
#include <QString>

namespace velmorant {

// Font families per interface language and the scaled font sizes.
class AppFonts {
public:
    // "shabnam" for a right-to-left language, else the Latin family.
    static QString appFont();
    static QString appFont2();
    static QString appFont_nunito_extra();
    static QString appFont_nunito_bold();
    static QString appFont_nunito_regular();
    static QString appFont_sora_regular();

    // Recomputes the six families for the stored language.
    static void toggleFonts();

    // Design sizes in the scaled text unit, computed at each call.
    static double s8();
    static double s9();
    static double s10();
    static double s11();
    static double s12();
    static double s13();
    static double s14();
    static double s15();
    static double s16();
    static double s17();
    static double s18();
    static double s20();
    static double s22();
    static double s23();
    static double s25();

    // Registers the shipped font files once; false when one could not be loaded.
    static bool loadFontFiles();
    // A font of one of the families above, at a size in points and a weight (100..900).
    static QFont font(const QString &family, double pointSize, int weight = 400);
};

} // namespace velmorant
