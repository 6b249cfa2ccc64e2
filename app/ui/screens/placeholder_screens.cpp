/*
 * Draws the route screens that so far only carry a heading: a centered title and the screen's name
 * over the theme's gradient. The constructor builds the two labels between stretches and then runs
 * updateView, which re-reads the current theme and translation each time it is called, so a later
 * language or theme change comes in through that same call. ScrollingScreen adds a scroll area
 * that it parents and keeps hidden.
 */
#include "ui/screens/placeholder_screens.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "data/datastores/local/singletons.h"
#include "ui/widgets/control_support.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

PlaceholderScreen::PlaceholderScreen(const QString &screenName, const QString &titleKey, QWidget *parent)
    : AppScreen(parent), m_screenName(screenName), m_titleKey(titleKey)
{
    setObjectName(screenName);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText); // the product name may come from the service
    m_title->setWordWrap(true);
    m_name = new QLabel(screenName, this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_title);
    layout->addWidget(m_name);
    layout->addStretch();
    // Run once here so the labels have their text and fonts before the first paint.
    updateView();
}

void PlaceholderScreen::updateView()
{
    const AppTheme &theme = ThemeHolder::current();
    m_title->setText(m_titleKey.isEmpty() ? appName() : Localization::tr(m_titleKey));
    m_title->setFont(
        AppFonts::font(theme.fontFamily, theme.textTheme.textStyle3.fontSize, theme.textTheme.textStyle3.fontWeight));
    m_name->setFont(
        AppFonts::font(theme.fontFamily, theme.textTheme.textStyle8.fontSize, theme.textTheme.textStyle8.fontWeight));
    // One palette copy serves both labels: each setPalette keeps the state the copy had at that
    // moment, so the title must take it before the colour changes to muted.
    QPalette texts = palette();
    texts.setColor(QPalette::WindowText, theme.colors.onBackgroundColor);
    m_title->setPalette(texts);
    texts.setColor(QPalette::WindowText, theme.colors.mutedColor);
    m_name->setPalette(texts);
    update();
}

void PlaceholderScreen::paintEvent(QPaintEvent *)
{
    // The screens' background: the theme's gradient from top left to bottom right.
    QPainter painter(this);
    fillInBands(painter, rect(),
                evenGradient(rect().topLeft(), rect().bottomRight(), ThemeHolder::current().colors.backgroundGradient));
}

ScrollingScreen::ScrollingScreen(const QString &screenName, const QString &titleKey, QScrollArea *scrollController,
                                 QWidget *parent)
    : PlaceholderScreen(screenName, titleKey, parent), m_scrollController(scrollController)
{
    // The scroll area is never added to the layout, and hidden it does not show over the labels.
    m_scrollController->setParent(this);
    m_scrollController->hide();
}

} // namespace velmorant
