/*
 * Tests the tray plugin through a fake registrar. registerWith puts a TrayService on the
 * registrar's messenger. setContextMenu builds a menu from key and label entries plus an item
 * handler. Listeners added with addListener receive menu-click events until they are removed by
 * the id that addListener returned. The second test checks that the menu takes its layout
 * direction from its labels, both as a widget property and in the pixels it draws. Each test ends
 * by calling destroy.
 */
#include "services/tray_plugin.h"

#include "support/fake_registrar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QApplication>
#include <QMenu>
#include <QWidget>

using namespace velmorant;

namespace {

// Searches every top-level QMenu for an action whose text matches exactly and returns the first
// one found, or null; this is how the tests reach the tray's menu.
QAction *menuAction(const QString &label)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(widget))
            for (QAction *action : menu->actions())
                if (action->text() == label)
                    return action;
    return nullptr;
}

} // namespace

TEST(TrayPlugin, MenuClicksReachTheItemHandlerAndEveryListenerUntilItIsRemoved)
{
    auto registrar = std::make_shared<velmorant::testing::FakeRegistrar>();
    host::TrayPlugin::registerWith(registrar);
    auto tray = registrar->messenger()->service<embedder::TrayService>();
    ASSERT_NE(tray, nullptr);

    QStringList handled;
    tray->setContextMenu({{QStringLiteral("show"), QStringLiteral("Show window")},
                          {{}, {}, true},
                          {QStringLiteral("exit"), QStringLiteral("Exit")}},
                         [&](const QString &key) { handled << key; });
    QStringList first;
    QStringList second;
    // Only the id of the first listener is kept, because only that listener is removed later.
    const int firstId = tray->addListener([&](embedder::TrayEvent event, const QString &key) {
        if (event == embedder::TrayEvent::MenuItemClick)
            first << key;
    });
    tray->addListener([&](embedder::TrayEvent event, const QString &key) {
        if (event == embedder::TrayEvent::MenuItemClick)
            second << key;
    });

    QAction *exit = menuAction(QStringLiteral("Exit"));
    ASSERT_NE(exit, nullptr);
    // QAction::trigger emits synchronously, so the handler and listeners have already run when the
    // next line executes.
    exit->trigger();
    // The first listener is removed between the two clicks, so it sees only "exit", while the
    // handler and the second listener see both clicks.
    tray->removeListener(firstId);
    menuAction(QStringLiteral("Show window"))->trigger();

    // The handler and the listeners receive item keys, not the visible labels.
    EXPECT_EQ(handled, QStringList({"exit", "show"}));
    EXPECT_EQ(first, QStringList({"exit"}));
    EXPECT_EQ(second, QStringList({"exit", "show"}));
    tray->destroy();
}

TEST(TrayPlugin, TheMenuReadsInItsLabelsDirection)
{
    auto registrar = std::make_shared<velmorant::testing::FakeRegistrar>();
    host::TrayPlugin::registerWith(registrar);
    auto tray = registrar->messenger()->service<embedder::TrayService>();
    ASSERT_NE(tray, nullptr);
    // Takes the action's parent as its menu, and yields null if no action has the label or the
    // parent is not a QMenu.
    const auto menuOf = [](const QString &label) -> QMenu * {
        QAction *action = menuAction(label);
        return action ? qobject_cast<QMenu *>(action->parent()) : nullptr;
    };
    tray->setContextMenu({{QStringLiteral("show"), QString::fromUtf8("\u0646\u0645\u0627\u06CC\u0634")},
                          {{}, {}, true},
                          {QStringLiteral("exit"), QString::fromUtf8("\u062E\u0631\u0648\u062C")}},
                         {});
    QMenu *persian = menuOf(QString::fromUtf8("\u062E\u0631\u0648\u062C"));
    ASSERT_NE(persian, nullptr);
    EXPECT_EQ(persian->layoutDirection(), Qt::RightToLeft);
    // As drawn: the entries' ink in the right half of the menu.
    persian->adjustSize();
    const QImage drawn = persian->grab().toImage();
    const QRect entry = persian->actionGeometry(persian->actions().constFirst()).adjusted(2, 2, -2, -2);
    // The background gray is sampled at the top centre of the first entry, which is inset by 2
    // pixels on each side.
    const int ground = qGray(drawn.pixel(entry.center().x(), entry.top()));
    int left = entry.right();
    // Finds the leftmost pixel whose gray differs from the background by more than 80. For an
    // entry 300 wide starting at x=10, the ink must begin beyond x=110.
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x <= entry.right(); ++x)
            if (std::abs(qGray(drawn.pixel(x, y)) - ground) > 80)
                left = std::min(left, x);
    EXPECT_GT(left - entry.left(), entry.width() / 3) << "the label starts at the right";
    // Replacing the menu with a left-to-right label must switch the direction back.
    tray->setContextMenu({{QStringLiteral("exit"), QStringLiteral("Exit")}}, {});
    QMenu *english = menuOf(QStringLiteral("Exit"));
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->layoutDirection(), Qt::LeftToRight);
    tray->destroy();
}
