// The gallery's checks find the faults they are named after, and nothing on
// a page drawn as the theme draws it.
#include "gallery/gallery_checks.h"

#include "core/theme/app_fonts.h"
#include "ui/widgets/control_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

using namespace velmorant;

namespace {

class GalleryChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppFonts::loadFontFiles());
        window.setFont(themeFont());
        window.resize(400, 300);
        window.show();
    }
    static QFont themeFont() { return AppFonts::font(QStringLiteral("nunito_regular"), 12); }
    QLabel *label(const QString &text, QRect at)
    {
        auto *made = new QLabel(text, &window);
        made->setGeometry(at);
        made->show();
        return made;
    }
    static void settle() { QApplication::processEvents(); }

    QWidget window;
};

TEST_F(GalleryChecks, OverlapIsFoundBetweenSiblingsNotInsideOne)
{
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

    area->setStyleSheet(thinScrollBarStyle());
    settle();
    EXPECT_TRUE(gallery::unstyledScrollBars(&window).isEmpty());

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
    EXPECT_TRUE(gallery::fontsOutsideTheme(&window).isEmpty());
    button->setFont(QFont(QStringLiteral("DejaVu Serif")));
    settle();
    const QStringList found = gallery::fontsOutsideTheme(&window);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().contains(QLatin1String("Submit")));
}

TEST_F(GalleryChecks, CutTextsAreFoundInLabelsHintsButtonsAndTabs)
{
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
    EXPECT_EQ(gallery::clippedLabels(&window).size(), 1);
    QStringList found = gallery::cutControlTexts(&window);
    EXPECT_EQ(found.size(), 2) << found.join(QLatin1Char('|')).toStdString();

    line->resize(400, 30);
    field->resize(400, 30);
    tabs->resize(600, 40);
    settle();
    EXPECT_TRUE(gallery::clippedLabels(&window).isEmpty());
    found = gallery::cutControlTexts(&window);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('|')).toStdString();
}

} // namespace
