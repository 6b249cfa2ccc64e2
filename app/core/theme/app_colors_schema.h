#pragma once

#include <QColor>
#include <QList>

namespace velmorant {

// The platform's linear interpolation of the four channels, 0 gives a, 1 gives b.
QColor lerpColor(const QColor &a, const QColor &b, double t);
// Interpolates per index of a; an index missing in b fades a's colour out.
QList<QColor> lerpGradient(const QList<QColor> &a, const QList<QColor> &b, double t);

// The colour extension of the theme: eight gradients and nineteen colours.
struct AppColorsSchema {
    QList<QColor> backgroundGradient;
    QList<QColor> blueGradient;
    QList<QColor> greenGradient;
    QList<QColor> warningGradient;
    QList<QColor> goodGradient;
    QList<QColor> dangerGradient;
    QList<QColor> violetGradient;
    QList<QColor> orchidGradient;
    QColor inputFillColor;
    QColor surfaceColor;
    QColor purpleColor;
    QColor onSurfaceColor;
    QColor deepPurpleColor;
    QColor mutedColor;
    QColor skyBlueColor;
    QColor lightGreyColor;
    QColor blueColor;
    QColor dividerColor;
    QColor onBackgroundColor;
    QColor faintColor;
    QColor translucentWhiteColor;
    QColor listDividerColor;
    QColor shieldColor;
    QColor buttonColor;
    QColor exitButtonColor;
    QColor homeCircleProgressIndicatorColor;
    QColor homeHelpButtonColor;

    AppColorsSchema lerp(const AppColorsSchema &other, double t) const;

    static QList<QColor> defaultBackgroundGradient();
};

// The schema with the service colours stored in the settings, read at each call.
AppColorsSchema createDarkThemeColorsSchema();

} // namespace velmorant
