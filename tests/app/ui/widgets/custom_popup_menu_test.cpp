// The anchored popup menu: where it goes, and how taps open, keep and close it.
#include "composition/app.h"
#include "ui/widgets/custom_popup_menu.h"

#include "support/root_view_fixture.h"
#include "support/settle.h"
#include "support/virtual_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmorant;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;

// Each case feeds layoutMenu a 380-by-760 layout, an anchor 40 by 50 whose top is at 600, and a
// window 400 wide. In the centred case the anchor's centre is 170 + 20 = 190, so the 200-wide
// content starts at 190 - 100 = 90, and its top of 480 = 600 - 20 - 100 leaves a gap 20 high above
// the anchor for the arrow.
TEST(MenuLayout, PositionArrowAndClamp)
{
    // A 380-wide layout; the anchor is 40 wide at the given x, 600 from the top.
    const struct {
        const char *name;
        double anchorX;
        double contentWidth;
        double contentHeight;
        bool rtl;
        MenuPosition position;
        QRectF content;
        // In the side cases the arrow sits 10 left of the anchor's centre: 30 gives 20, and 350
        // gives 340 even though the content is pushed to 380 - 200 = 180. The centred cases put it
        // at a fixed place taken from the window width instead.
        double arrowX;
    } cases[] = {
        {"centred, left to right: the arrow stands at the window width less 68",
         170,
         200,
         100,
         false,
         MenuPosition::topCenter,
         {90, 480, 200, 100},
         400 - 68},
        {"centred, right to left: the arrow stands at 34", 170, 200, 100, true, MenuPosition::topCenter, {90, 480, 200, 100}, 34},
        {"no room left of the anchor's centre: flush left", 10, 200, 100, false, MenuPosition::topLeft, {0, 480, 200, 100}, 20},
        {"no room right of it: flush right", 330, 200, 100, false, MenuPosition::topRight, {180, 480, 200, 100}, 340},
        {"taller than the room above: clamped to the top",
         170,
         200,
         900,
         false,
         MenuPosition::topCenter,
         {90, 0, 200, 580},
         400 - 68},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MenuLayoutInput in;
        in.layoutSize = QSizeF(380, 760);
        in.anchorOffset = QPointF(c.anchorX, 600);
        in.anchorSize = QSizeF(40, 50);
        in.contentSize = QSizeF(c.contentWidth, c.contentHeight);
        in.rightToLeft = c.rtl;
        in.windowWidth = 400;
        const MenuLayout out = layoutMenu(in);
        EXPECT_EQ(out.position, c.position);
        EXPECT_EQ(out.content, c.content);
        EXPECT_DOUBLE_EQ(out.downArrow.x(), c.arrowX);
        // 579.9 is the content's bottom of 580 less 0.1 in every case, the tall one too, whose
        // height is cut to the 580 between the layout's top and the gap above the anchor.
        EXPECT_DOUBLE_EQ(out.downArrow.y(), 580 - 0.1) << "the arrow sits right above the anchor";
    }
}

namespace {

// Puts a plain button at the top left of the shown screen and the menu's anchor lower down at
// (100, 500), 200 by 40, so a tap on the button lands far from the anchor and from a menu opened
// above it.
class PopupMenu : public velmorant::testing::ShownRootViewTest {
protected:
    void SetUp() override
    {
        ShownRootViewTest::SetUp();
        // The static clock is swapped for the virtual one so a test can step across the anchor's
        // block time. TearDown puts the system clock back, since the static would otherwise point
        // at this fixture's destroyed clock.
        CustomPopupMenu::clock() = &clock;
        page = qobject_cast<App *>(AppState::globalContext())->shownScreen();
        below = new QPushButton(QStringLiteral("below"), page);
        below->setGeometry(10, 10, 120, 40);
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
        CustomPopupMenu::Options options;
        auto *anchor = new QLabel(QStringLiteral("anchor"));
        anchor->setMinimumHeight(40);
        options.child = anchor;
        // The builder makes a new button on each call and names it so a test can find it in the
        // opened menu.
        options.menuBuilder = [] {
            auto *content = new QPushButton(QStringLiteral("inside"));
            content->setObjectName(QStringLiteral("inside"));
            content->setMinimumSize(150, 60);
            return content;
        };
        menu = new CustomPopupMenu(std::move(options), page);
        menu->setGeometry(100, 500, 200, 40);
        below->show();
        menu->show();
        // Lets the shows and geometry take effect before the first synthetic tap.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        CustomPopupMenu::clock() = &PollClock::system();
        ShownRootViewTest::TearDown();
    }
    // Taps the middle of the 200-by-40 anchor.
    void tapAnchor() { QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(100, 20)); }

    velmorant::testing::VirtualClock clock;
    QWidget *page = nullptr;
    QPushButton *below = nullptr;
    CustomPopupMenu *menu = nullptr;
    int belowClicks = 0;
};

} // namespace

TEST_F(PopupMenu, OpensAboveTheAnchorAndKeepsATapInside)
{
    tapAnchor();
    ASSERT_TRUE(menu->menuIsShowing());
    QWidget *panel = menu->menuPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The anchor's rectangle in the global context's coordinates, the frame that menuRect is
    // compared in.
    const QRect anchor(menu->mapTo(AppState::globalContext(), QPoint(0, 0)), menu->size());
    EXPECT_EQ(qRound(menu->menuRect().bottom()), anchor.top() - qRound(CustomPopupMenu::kArrowSize))
        << "content, then the arrow, then the anchor";

    // The builder's button may be the content itself or sit inside it, so both are tried.
    auto *inside = menu->menuContent()->findChild<QPushButton *>(QStringLiteral("inside"));
    if (!inside)
        inside = qobject_cast<QPushButton *>(menu->menuContent());
    ASSERT_NE(inside, nullptr);
    QSignalSpy insideClicks(inside, &QPushButton::clicked);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(insideClicks.count(), 1);
    EXPECT_TRUE(menu->menuIsShowing()) << "a tap on the menu keeps it";
}

TEST_F(PopupMenu, ATapOutsideClosesItAndStillReachesTheControlBeneath)
{
    tapAnchor();
    ASSERT_TRUE(menu->menuIsShowing());
    // A QPointer turns null when the panel is destroyed, which may come after the close, so the
    // test ends by waiting for it.
    QPointer<QWidget> panel = menu->menuPanel();
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_FALSE(menu->menuIsShowing());
    EXPECT_EQ(belowClicks, 1) << "the press went on to the button";
    EXPECT_TRUE(settleUntil([&] { return panel.isNull(); }));
}

TEST_F(PopupMenu, TheAnchorClosesItAndIsIgnoredForThreeHundredMilliseconds)
{
    tapAnchor();
    ASSERT_TRUE(menu->menuIsShowing());
    tapAnchor();
    EXPECT_FALSE(menu->menuIsShowing()) << "the second tap closes and does not reopen";
    // At 299 ms after the closing tap a tap is still blocked; one more millisecond reaches 300 and
    // the tap opens the menu again.
    clock.advance(299);
    tapAnchor();
    EXPECT_FALSE(menu->menuIsShowing()) << "still blocked";
    clock.advance(1);
    tapAnchor();
    EXPECT_TRUE(menu->menuIsShowing());
}

TEST_F(PopupMenu, BackAndTheAnchorsRemovalCloseIt)
{
    tapAnchor();
    ASSERT_TRUE(menu->menuIsShowing());
    QTest::keyClick(AppState::globalContext(), Qt::Key_Escape);
    EXPECT_FALSE(menu->menuIsShowing());

    // Steps the clock by a whole block time so the reopening tap cannot fall inside one.
    clock.advance(CustomPopupMenu::kBlockMs);
    tapAnchor();
    ASSERT_TRUE(menu->menuIsShowing());
    QPointer<QWidget> panel = menu->menuPanel();
    // Deleting the anchor must also take its open panel with it.
    delete menu;
    EXPECT_TRUE(settleUntil([&] { return panel.isNull(); })) << "no menu outlives its anchor";
}
