/*
 * Tests for ToastLayer's static showToast, which is refused when no layer exists and otherwise
 * lands on the most recently made live layer. Each test builds a shown 400x700 layer over a green
 * view. The tests check the toast label's text, its place in the lower half, its drawing over the
 * view, the stacking order, plain-text format, and its removal once a virtual clock passes its
 * duration. That clock is set just before showToast and cleared right after it.
 */
#include "ui/widgets/toast_layer.h"

#include "support/settings_store_fixture.h"
#include "support/settle.h"
#include "support/spin.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include <memory>

using velmorant::ToastLayer;
using velmorant::testing::spinUntil;

namespace {

const QColor kViewColour(0, 160, 0);

// A shown layer over a plain green view.
std::unique_ptr<ToastLayer> shownLayer()
{
    // The auto-filled kViewColour background gives the grab a known colour, so pixels of the view
    // can be told from pixels of a toast.
    auto *view = new QWidget();
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, kViewColour);
    view->setPalette(palette);
    auto layer = std::make_unique<ToastLayer>(view);
    layer->resize(400, 700);
    layer->show();
    return layer;
}

// Toasts take the theme's font, which follows the stored language.
class ToastLayerTest : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
    }
};

} // namespace

TEST_F(ToastLayerTest, WithoutALayerAToastIsRefused)
{
    ASSERT_EQ(ToastLayer::global(), nullptr);
    EXPECT_FALSE(ToastLayer::showToast(QStringLiteral("nobody sees this")));
}

TEST_F(ToastLayerTest, AToastFromAnywhereIsDrawnAboveTheViewAndGoesAfterItsTime)
{
    const auto layer = shownLayer();
    ASSERT_EQ(ToastLayer::global(), layer.get());
    // Its time passes only when the test says, however slow the grab below.
    velmorant::testing::VirtualClock clock;
    ToastLayer::setClock(&clock);
    const bool shown = ToastLayer::showToast(QStringLiteral("Copied to the clipboard"), 2500);
    ToastLayer::setClock(nullptr);
    ASSERT_TRUE(shown);

    ASSERT_EQ(layer->toasts().size(), 1u);
    QLabel *toast = layer->toasts().front();
    EXPECT_EQ(toast->text(), QStringLiteral("Copied to the clipboard"));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(layer->rect().contains(toast->geometry())) << "inside the view";
    EXPECT_GT(toast->geometry().top(), layer->height() / 2) << "in the lower half";

    // Drawn over the view: the toast's corner inside its rounding is not the view's green.
    const QImage image = layer->grab().toImage();
    // This point sits 10 px in from the toast's left edge at its vertical centre: a 200-wide toast
    // centred at x=200 gives x=110.
    const QPoint inside = toast->geometry().center() - QPoint(toast->width() / 2 - 10, 0);
    EXPECT_NE(image.pixelColor(inside), kViewColour);
    // The toast sits in the lower half, so the corner pixel (5,5) must still show the view's
    // green.
    EXPECT_EQ(image.pixelColor(5, 5), kViewColour);

    // 2499 ms leaves a 2500 ms toast in place; the final 1 ms reaches its time, and spinUntil then
    // waits for its removal.
    clock.advance(2499);
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->toasts().size(), 1u) << "not before its time";
    clock.advance(1);
    EXPECT_TRUE(spinUntil([&] { return layer->toasts().empty(); }));
    // Leaving toasts() and being deleted are awaited separately, since the label is gone from the
    // list before it is gone from the layer's children.
    EXPECT_TRUE(velmorant::testing::settleUntil([&] { return layer->findChildren<QLabel *>().isEmpty(); }))
        << "the dismissed toast is deleted";
}

TEST_F(ToastLayerTest, SeveralToastsStackNewestLowestAndTheLatestLayerIsTheGlobalOne)
{
    const auto first = shownLayer();
    {
        const auto second = shownLayer();
        EXPECT_EQ(ToastLayer::global(), second.get());
    }
    // The inner layer's destruction leaves global() null even though the first layer still lives,
    // so it does not fall back to an earlier layer.
    EXPECT_EQ(ToastLayer::global(), nullptr) << "a destroyed layer is not left behind";

    const auto layer = shownLayer();
    ToastLayer::showToast(QStringLiteral("one"), 5000);
    ToastLayer::showToast(QStringLiteral("two"), 5000);
    const auto toasts = layer->toasts();
    ASSERT_EQ(toasts.size(), 2u);
    // Entry 0 is "one", shown first; its bottom lying above the top of "two" means the newest
    // toast stacks lowest.
    EXPECT_LT(toasts[0]->geometry().bottom(), toasts[1]->geometry().top());
    EXPECT_TRUE(first->toasts().empty());
}

TEST_F(ToastLayerTest, AServiceMessageIsShownAsPlainText)
{
    const auto layer = shownLayer();
    // Markup and an entity must come back unchanged, with nothing rendered or unescaped.
    const QString message = QStringLiteral("<img src=\"https://example.invalid/x.png\"><b>Quota</b> &amp; more");
    ASSERT_TRUE(ToastLayer::showToast(message, 2500));
    QLabel *toast = layer->toasts().front();
    EXPECT_EQ(toast->textFormat(), Qt::PlainText);
    EXPECT_EQ(toast->text(), message);
}
