/*
 * Checks how a toast theme is found from a widget. With no OverlaySupport layer above it, the
 * lookup gives nothing. A layer carries the default ToastThemeData and becomes the global layer,
 * and a second layer nested in the first one's child is found for the views under it and takes
 * over as global. Destroying the outer layer must leave no global layer at all. updateShouldNotify
 * is true for a changed background and false for two default themes.
 */
#include "ui/widgets/overlay_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmorant;

TEST(OverlaySupportTheme, ALayerTakesTheEnclosingThemeElseTheDefault)
{
    const ToastThemeData standard;
    EXPECT_EQ(standard.alignment, QPointF(0, 0.618));

    QWidget bare;
    EXPECT_EQ(OverlaySupportTheme::of(&bare), nullptr);
    EXPECT_FALSE(OverlaySupportTheme::toast(&bare).has_value());

    auto outer = std::make_unique<OverlaySupport>(new QWidget);
    EXPECT_EQ(outer->toastTheme(), standard);
    EXPECT_EQ(OverlaySupport::global(), outer.get());

    // An inner layer under the outer one; a view below finds the nearest.
    auto *inner = new OverlaySupport(new QWidget, outer->child());
    EXPECT_EQ(OverlaySupportTheme::of(inner->child()), inner);
    EXPECT_EQ(OverlaySupportTheme::toast(inner->child()), standard);
    EXPECT_EQ(OverlaySupport::global(), inner);
    outer.reset();
    EXPECT_EQ(OverlaySupport::global(), nullptr) << "a destroyed layer is not left behind";

    ToastThemeData other;
    other.background = Qt::black;
    EXPECT_TRUE(OverlaySupportTheme::updateShouldNotify(standard, other));
    EXPECT_FALSE(OverlaySupportTheme::updateShouldNotify(standard, ToastThemeData{}));
}
