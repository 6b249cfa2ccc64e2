#include "services/tray_plugin.h"

#include "support/fake_platform_services.h"

#include <velmorant/embedder/plugin_registry.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

using namespace velmorant;

namespace {

using Registrar = velmorant::testing::TestRegistrar;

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
    auto registrar = std::make_shared<Registrar>();
    host::TrayPlugin::registerWith(registrar);
    auto tray = registrar->messenger()->service<embedder::TrayService>();
    ASSERT_NE(tray, nullptr);

    QStringList handled;
    tray->setContextMenu({{QStringLiteral("show"), QStringLiteral("Show window")}, {{}, {}, true},
                          {QStringLiteral("exit"), QStringLiteral("Exit")}},
                         [&](const QString &key) { handled << key; });
    QStringList first;
    QStringList second;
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
    exit->trigger();
    tray->removeListener(firstId);
    menuAction(QStringLiteral("Show window"))->trigger();

    EXPECT_EQ(handled, QStringList({"exit", "show"}));
    EXPECT_EQ(first, QStringList({"exit"}));
    EXPECT_EQ(second, QStringList({"exit", "show"}));
    tray->destroy();
}
