/*
 * Assembles the application theme: a dark QPalette baseline adjusted from the colour schema, a
 * text theme, a family name and a Qt style sheet built from schema colours. ThemeHolder keeps one
 * process-wide theme, created on first read from the current font and stored service colours; set
 * swaps it silently while replace also emits replaced through the shared notifier. applyTo pushes
 * the palette, a base font and the style sheet onto a widget.
 */
#include "dark_theme.h"

#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"

#include <QWidget>

#include <optional>

namespace velmorant {

namespace {

std::optional<AppTheme> &currentTheme()
{
    // Allocated on the heap and never deleted, so no destructor runs for it at exit.
    static auto *const theme = new std::optional<AppTheme>;
    return *theme;
}

QPalette darkBaseline()
{
    const QColor primary = QColor::fromRgba(0xFFBB86FC);
    const QColor secondary = QColor::fromRgba(0xFF03DAC6);
    const QColor surface = QColor::fromRgba(0xFF121212);
    QPalette palette;
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, surface);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, primary);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, secondary);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::BrightText, QColor::fromRgba(0xFFCF6679));
    return palette;
}

} // namespace

QString cssColor(const QColor &color)
{
    // Example: opaque red gives "rgba(255, 0, 0, 255)"; alpha is written as an integer 0..255, not
    // a fraction.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QString cssDiagonalGradient(const QList<QColor> &colors)
{
    QStringList stops;
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // Stops spread evenly from 0 to 1: three colours sit at 0, 0.5 and 1; a single colour sits
        // at 0, which avoids dividing by zero. An empty list yields no stops.
        const double at = colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1);
        stops << QStringLiteral("stop:%1 %2").arg(at).arg(cssColor(colors.at(i)));
    }
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, %1)").arg(stops.join(QStringLiteral(", ")));
}

AppTheme createDarkTheme(const QString &fontFamily)
{
    AppTheme theme;
    theme.fontFamily = fontFamily;
    theme.colors = createDarkThemeColorsSchema();
    theme.textTheme = createCustomTextTheme();
    const AppColorsSchema &s = theme.colors;
    const QList<QColor> &background = s.backgroundGradient;

    theme.palette = darkBaseline();
    // Text selection: white cursor, selection in the third background colour.
    theme.palette.setColor(QPalette::Highlight, background.at(2));
    theme.palette.setColor(QPalette::HighlightedText, Qt::white);
    theme.palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0x62FFFFFF));
    theme.drawerBackground = background.at(1);

    const QString tabFont = AppFonts::font(AppFonts::appFont(), AppFonts::s15()).family();
    const double radius = ScreenUtil::r(10);
    // Each arg call fills the lowest remaining markers, so the chain must follow %1 to %12 in
    // order; %11 appears twice and both checkbox rules get the same colour.
    theme.styleSheet =
        QStringLiteral("QTabBar::tab { color: %1; font-family: \"%2\"; font-size: %3pt; font-weight: %4; }\n"
                       "QTabBar::tab:selected { color: %5; background: %6; border-radius: %7px; }\n"
                       "QPushButton { background: white; border-radius: 10px; padding: 8px 16px; }\n"
                       "QLineEdit, QTextEdit, QPlainTextEdit { background: %8; border: none; border-radius: 10px;"
                       " padding: 20px 10px; color: white; font-size: %9pt; font-weight: 400;"
                       " selection-background-color: %10; }\n"
                       "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 9px; border: 2px solid %11;"
                       " background: transparent; }\n"
                       "QCheckBox::indicator:checked { background: %11; }\n"
                       "QListView::item, QListWidget::item { border-radius: 10px; }\n"
                       "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %12; }\n"
                       "QToolBar { background: transparent; border: none; color: white; }\n")
            .arg(cssColor(s.onBackgroundColor), tabFont)
            .arg(AppFonts::s15())
            .arg(theme.textTheme.textStyle6.fontWeight)
            .arg(cssColor(background.at(0)), cssColor(s.surfaceColor))
            .arg(radius)
            .arg(cssColor(s.inputFillColor))
            .arg(AppFonts::s17())
            .arg(cssColor(background.at(2)), cssColor(background.at(1)), cssColor(s.dividerColor));
    return theme;
}

void AppTheme::applyTo(QWidget *view) const
{
    if (!view)
        return;
    view->setPalette(palette);
    // Only the base font is set here; styled widgets take sizes from the style sheet rules.
    view->setFont(AppFonts::font(fontFamily, AppFonts::s14()));
    // Setting a style sheet polishes the whole tree again even when the text is
    // the same, and the root view applies its theme at every rebuild.
    if (view->styleSheet() != styleSheet)
        view->setStyleSheet(styleSheet);
}

const AppTheme &ThemeHolder::current()
{
    // Built on first read from the current font and stored colours; later changes to either show
    // only after set or replace.
    if (!currentTheme())
        currentTheme() = createDarkTheme(AppFonts::appFont());
    return *currentTheme();
}

void ThemeHolder::set(AppTheme theme)
{
    currentTheme() = std::move(theme);
}

void ThemeHolder::replace(AppTheme theme)
{
    currentTheme() = std::move(theme);
    // Emitted after the swap, so a slot that reads ThemeHolder::current() gets the new theme.
    Q_EMIT notifier()->replaced(*currentTheme());
}

ThemeNotifier *ThemeHolder::notifier()
{
    // One notifier for the whole process, never deleted, so connections made to it stay valid
    // until exit.
    static auto *const notifier = new ThemeNotifier;
    return notifier;
}

} // namespace velmorant
