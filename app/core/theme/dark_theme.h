#pragma once

#include "core/theme/app_colors_schema.h"
#include "core/theme/custom_text_theme.h"

#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

namespace velmorant {

// The one visual theme: the platform's dark baseline as a palette, the
// component styles as a style sheet, and the two extensions screens read.
struct AppTheme {
    QString fontFamily;
    QPalette palette;
    QString styleSheet;
    QColor drawerBackground;
    AppColorsSchema colors;
    CustomTextTheme textTheme;

    // Palette, style sheet and font on a view and its children.
    void applyTo(QWidget *view) const;
};

AppTheme createDarkTheme(const QString &fontFamily);

// "rgba(r, g, b, a)" for style sheets.
QString cssColor(const QColor &color);
// A linear gradient from top left to bottom right for style sheets.
QString cssDiagonalGradient(const QList<QColor> &colors);

// Tells whoever follows the theme (the shell) that it was replaced.
class ThemeNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void replaced(const velmorant::AppTheme &theme);
};

// The application's theme: what screens read, and what the shell applies.
class ThemeHolder {
public:
    static const AppTheme &current();
    // Sets the theme without telling anyone (the shell, while it builds).
    static void set(AppTheme theme);
    // Replaces the theme and tells the notifier (the shell applies it and rebuilds).
    static void replace(AppTheme theme);
    static ThemeNotifier *notifier();
};

} // namespace velmorant
