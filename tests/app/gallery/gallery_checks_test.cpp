// The gallery's checks find the faults they are named after, and nothing on
// a page drawn as the theme draws it.
#include "gallery/gallery_checks.h"

#include "core/theme/app_fonts.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/control_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

using namespace velmorant;

namespace {

// Gives each test a shown 400x300 window in the theme's nunito_regular 12 font; controls made on
// it are its children, so the window owns and deletes them.
class GalleryChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme's font files must load before themeFont is set on the window; a failed load
        // stops the test here.
        ASSERT_TRUE(AppFonts::loadFontFiles());
        window.setFont(themeFont());
        window.resize(400, 300);
        window.show();
    }
    static QFont themeFont() { return AppFonts::font(QStringLiteral("nunito_regular"), 12); }
    // Makes a shown label on the window at the given place, so it inherits the window's theme
    // font.
    QLabel *label(const QString &text, QRect at)
    {
        auto *made = new QLabel(text, &window);
        made->setGeometry(at);
        made->show();
        return made;
    }
    // Runs pending events so geometry, style sheet and palette changes are applied before a check
    // reads the widgets.
    static void settle() { QApplication::processEvents(); }

    QWidget window;
};

TEST_F(GalleryChecks, OverlapIsFoundBetweenSiblingsNotInsideOne)
{
    // The name spans rows 10 to 39 and the caption rows 30 to 59, so they share rows 30 to 39
    // across the full 120 width: the 120x10 the finding names.
    QLabel *name = label(QStringLiteral("Frankfurt"), QRect(10, 10, 120, 30));
    QLabel *caption = label(QStringLiteral("Connected"), QRect(10, 30, 120, 30));
    auto *inner = new QLabel(QStringLiteral("inside"), name);
    inner->setGeometry(0, 0, 40, 20);
    inner->show();
    settle();
    const QStringList found = gallery::overlappingControls(&window);
    // The caption covers the name's lower 10 rows; the name's own child is no fault.
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("overlap by 120x10"))) << found.first().toStdString();

    // At y 41 the caption starts past the name's last row 39, so no pair overlaps.
    caption->move(10, 41);
    settle();
    EXPECT_TRUE(gallery::overlappingControls(&window).isEmpty());
    // A label without text draws nothing: room it keeps is no overlap.
    caption->setText(QString());
    caption->move(10, 30);
    EXPECT_TRUE(gallery::overlappingControls(&window).isEmpty());
}

TEST_F(GalleryChecks, ScrollBarsMustBeThemedAndOnlyForOverflow)
{
    // The 400-tall content in a 100-tall area makes the vertical bar show; drawn by the platform
    // style, it is the one finding.
    auto *area = new QScrollArea(&window);
    area->setGeometry(0, 0, 200, 100);
    auto *content = new QWidget;
    content->setMinimumHeight(400);
    area->setWidget(content);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->show();
    settle();
    QStringList found = gallery::unstyledScrollBars(&window);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().contains(QLatin1String("platform")));

    // With the theme's thin bar style set on the area, the same bar passes.
    area->setStyleSheet(thinScrollBarStyle());
    settle();
    EXPECT_TRUE(gallery::unstyledScrollBars(&window).isEmpty());

    // Content shrunk to 40 rows fits the 100-tall area, yet the policy keeps the bar shown: a bar
    // with nothing to scroll is a finding of its own.
    content->setMinimumHeight(40);
    content->resize(200, 40);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settle();
    found = gallery::unstyledScrollBars(&window);
    EXPECT_TRUE(found.join(QLatin1Char('|')).contains(QLatin1String("nothing to scroll")))
        << found.join(QLatin1Char('|')).toStdString();
}

TEST_F(GalleryChecks, TextsMustUseTheThemesFonts)
{
    auto *button = new QPushButton(QStringLiteral("Submit"), &window);
    button->show();
    settle();
    // The button inherits the window's theme font, so nothing is found until it is given a face of
    // its own.
    EXPECT_TRUE(gallery::fontsOutsideTheme(&window).isEmpty());
    button->setFont(QFont(QStringLiteral("DejaVu Serif")));
    settle();
    const QStringList found = gallery::fontsOutsideTheme(&window);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().contains(QLatin1String("Submit")));
}

TEST_F(GalleryChecks, CutTextsAreFoundInLabelsHintsButtonsAndTabs)
{
    // Each control is far too narrow for its text: the 60-wide label, the 80-wide field's hint and
    // four tabs in 120 pixels.
    QLabel *line = label(QStringLiteral("Enter a valid domain or IP address"), QRect(0, 0, 60, 30));
    auto *field = new QLineEdit(&window);
    field->setPlaceholderText(QStringLiteral("Enter a valid domain or IP address"));
    field->setGeometry(0, 40, 80, 30);
    field->show();
    auto *tabs = new QTabBar(&window);
    for (const char *text : {"1 kullanıcılı", "2 kullanıcılı", "3 kullanıcılı", "4 kullanıcılı"})
        tabs->addTab(QString::fromUtf8(text));
    tabs->setGeometry(0, 80, 120, 40);
    tabs->show();
    settle();
    // The label counts once in clippedLabels, while cutControlTexts has two findings here.
    EXPECT_EQ(gallery::clippedLabels(&window).size(), 1);
    QStringList found = gallery::cutControlTexts(&window);
    EXPECT_EQ(found.size(), 2) << found.join(QLatin1Char('|')).toStdString();

    // With every control widened to 400 pixels or more, the same texts fit and both checks come
    // back empty.
    line->resize(400, 30);
    field->resize(400, 30);
    tabs->resize(600, 40);
    settle();
    EXPECT_TRUE(gallery::clippedLabels(&window).isEmpty());
    found = gallery::cutControlTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('|')).toStdString();
}

TEST_F(GalleryChecks, HintsAndLabelsMustStandOutFromWhatIsBehindThem)
{
    // The caption's #3a3a3a text sits over the window's #202020, and the field's #d0d0d0 hint sits
    // over its #bdbdbd face, so each pair is too close to read.
    window.setStyleSheet(QStringLiteral("background: #202020;"));
    QLabel *caption = label(QStringLiteral("Connected"), QRect(10, 10, 160, 30));
    caption->setStyleSheet(QStringLiteral("color: #3a3a3a; background: transparent;"));
    auto *field = new QLineEdit(&window);
    field->setGeometry(10, 60, 300, 40);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #bdbdbd; color: #111111; border: none; }"));
    field->setPlaceholderText(QStringLiteral("example.com"));
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(0xd0, 0xd0, 0xd0));
    field->setPalette(palette);
    field->show();
    settle();
    // The grab is taken after settle, so it shows the style sheets and palette just set.
    QStringList found = gallery::lowContrastTexts(&window, window.grab().toImage());
    ASSERT_EQ(found.size(), 2) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.join(QLatin1Char('|')).contains(QLatin1String("label")));
    EXPECT_TRUE(found.join(QLatin1Char('|')).contains(QLatin1String("hint of")));

    // A hint in the typed text's colour reads, but looks typed.
    palette.setColor(QPalette::PlaceholderText, QColor(0x11, 0x11, 0x11));
    field->setPalette(palette);
    // The caption turns light and passes, leaving the hint, now the #111111 of typed text, as the
    // one finding.
    caption->setStyleSheet(QStringLiteral("color: #e0e0e0; background: transparent;"));
    settle();
    found = gallery::lowContrastTexts(&window, window.grab().toImage());
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("like typed text")));

    // A #505050 hint stands out from the #bdbdbd face and still differs from the #111111 typed
    // text, so nothing is found.
    palette.setColor(QPalette::PlaceholderText, QColor(0x50, 0x50, 0x50));
    field->setPalette(palette);
    settle();
    found = gallery::lowContrastTexts(&window, window.grab().toImage());
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('|')).toStdString();
}

// A button face: its label centred, drawn smaller when the room is short.
class ButtonFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The 8-pixel inset on each side is the room the label gets: a 110-wide face leaves 94
        // pixels, a 380-wide one leaves 364.
        paintCentredText(painter, QRectF(rect()).adjusted(8, 0, -8, 0), QStringLiteral("Tienda de aplicaciones"),
                         AppFonts::font(QStringLiteral("nunito_regular"), 15), Qt::white);
    }
};

TEST_F(GalleryChecks, ButtonLabelsMustNotShrinkFarToFit)
{
    auto *button = new ButtonFace(&window);
    button->setGeometry(10, 10, 110, 50);
    button->show();
    (void)window.grab(); // the label's size is known once it is drawn
    // In 94 pixels the 15-point label has to shrink, which the check reports; in 364 it is drawn
    // at its size.
    QStringList found = gallery::shrunkTexts(&window);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("shrunk to"))) << found.first().toStdString();

    button->setGeometry(10, 10, 380, 50);
    (void)window.grab();
    found = gallery::shrunkTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('|')).toStdString();
}

TEST_F(GalleryChecks, MenusMustBeTheThemes)
{
    window.setStyleSheet(QStringLiteral("background: #202020;"));
    // A popup panel as the program names it, drawn white.
    auto *panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("CustomPopupMenuPanel"));
    // WA_StyledBackground lets the panel's own style sheet paint its background, which the grab
    // then shows.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setGeometry(100, 40, 220, 104);
    panel->setStyleSheet(QStringLiteral("background: white;"));
    panel->show();
    settle();
    // A white panel under the program's popup name on the dark window is reported as a light
    // panel.
    QStringList found = gallery::stockMenus(&window, window.grab().toImage());
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("light panel")));

    // Translucent black over the dark window gives a dark panel, so nothing is found.
    panel->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 150);"));
    settle();
    EXPECT_TRUE(gallery::stockMenus(&window, window.grab().toImage()).isEmpty());

    // A plain QMenu is drawn by the platform style; opened as a popup, it is the one finding.
    auto *menu = new QMenu(&window);
    menu->addAction(QStringLiteral("Sign out"));
    menu->popup(window.mapToGlobal(QPoint(20, 20)));
    settle();
    found = gallery::stockMenus(&window, window.grab().toImage());
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("platform")));
    menu->close();
}

TEST_F(GalleryChecks, OnePictureSpeaksOneDigitSystem)
{
    // With the shabnam font, the plan label's text and the timer's 0-9 digits put two digit
    // systems in one picture; the finding names the timer.
    window.setFont(AppFonts::font(QStringLiteral("shabnam"), 12));
    QLabel *plan = label(QString::fromUtf8("\u0661\u0668 \u0645\u0646 \u0663\u0660"), QRect(10, 10, 160, 30));
    QLabel *timer = label(QStringLiteral("1:02:05"), QRect(10, 50, 160, 30));
    settle();
    QStringList found = gallery::mixedDigits(&window);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.first().contains(QLatin1String("0-9 in \"1:02:05\""))) << found.first().toStdString();

    // What the user typed, or a text marked as given, stays as it is.
    timer->setProperty("verbatim", true);
    // The timer is exempt through its verbatim property and the field's address is typed text, so
    // neither counts.
    auto *field = new QLineEdit(QStringLiteral("203.0.113.7"), &window);
    field->setGeometry(10, 90, 200, 30);
    field->show();
    settle();
    EXPECT_TRUE(gallery::mixedDigits(&window).isEmpty());

    timer->setProperty("verbatim", false);
    // With both labels' texts replaced, one mismatch remains and its finding names Persian.
    timer->setText(QString::fromUtf8("\u0661:\u0660\u0662:\u0660\u0665"));
    plan->setText(QString::fromUtf8("\u06F1\u06F8"));
    settle();
    found = gallery::mixedDigits(&window);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().contains(QLatin1String("Persian"))) << found.first().toStdString();
}

} // namespace
