/*
 * Publishes a tray service that creates its system tray icon on first use and builds a new context
 * menu on each setContextMenu, replacing the previous one. Menu clicks and icon activations both
 * reach the registered listeners through tell; a menu click first calls that menu's own callback.
 * Menus whose labels read right to left are drawn through MirroredMenuStyle so their labels align
 * right.
 */
#include "tray_plugin.h"

#include "icon_file.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>

#include <algorithm>

namespace velmorant::host {

// The first non-separator label that reads right to left decides the whole menu: for example
// English, separator, Persian gives RightToLeft. An empty list, or one of separators only, gives
// LeftToRight.
Qt::LayoutDirection menuDirection(const QList<embedder::TrayMenuItem> &items)
{
    for (const auto &item : items)
        if (!item.separator && item.label.isRightToLeft())
            return Qt::RightToLeft;
    return Qt::LeftToRight;
}

namespace {

// The platform style draws an entry's label at the left even in a right-to-
// left menu: there the entry is drawn without it and the label goes right,
// beside the icon column.
class MirroredMenuStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // Anything other than a right-to-left, non-separator menu entry goes to the platform style
        // unchanged.
        if (element != CE_MenuItem || !item || item->direction != Qt::RightToLeft
            || item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // A copy with its text cleared lets the platform draw the background, highlight, icon and
        // check mark without the left-placed label.
        QStyleOptionMenuItem bare = *item;
        bare.text.clear();
        QProxyStyle::drawControl(element, &bare, painter, widget);
        const bool chosen = (item->state & State_Selected) && (item->state & State_Enabled);
        painter->save();
        painter->setFont(item->font);
        painter->setPen(item->palette.color(item->state & State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                            chosen ? QPalette::HighlightedText : QPalette::Text));
        // The label keeps 8 pixels at the left and, at the right, the icon column plus 8; the
        // column counts as at least 20, so maxIconWidth 16 still leaves 28 pixels.
        const QRect room = item->rect.adjusted(8, 0, -(std::max(item->maxIconWidth, 20) + 8), 0);
        painter->drawText(room, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine,
                          item->text.section(QLatin1Char('\t'), 0, 0));
        painter->restore();
    }
};

class Tray : public embedder::TrayService {
public:
    void setIcon(const QString &iconPath) override
    {
        icon().setIcon(iconFromFile(iconPath));
        icon().show();
    }
    void setToolTip(const QString &toolTip) override { icon().setToolTip(toolTip); }
    void setContextMenu(const QList<embedder::TrayMenuItem> &items, std::function<void(const QString &)> onItem) override
    {
        auto menu = std::make_unique<QMenu>();
        // The labels come translated: the menu reads the way their language does.
        menu->setLayoutDirection(menuDirection(items));
        menu->setStyle(&m_menuStyle);
        for (const auto &item : items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction *action = menu->addAction(item.label);
            // The key is copied into the handler so it does not depend on the loop's item.
            const QString key = item.key;
            QObject::connect(action, &QAction::triggered, action, [this, onItem, key]() {
                if (onItem)
                    onItem(key);
                tell(embedder::TrayEvent::MenuItemClick, key);
            });
        }
        // The icon gets the new menu before the assignment releases the old one, so it never
        // points at a deleted menu.
        icon().setContextMenu(menu.get());
        m_menu = std::move(menu);
    }
    void destroy() override
    {
        // The icon goes first, while the menu it points to still exists; a later setIcon or
        // setToolTip creates a fresh icon.
        m_icon.reset();
        m_menu.reset();
    }
    bool isVisible() const override { return m_icon && m_icon->isVisible(); }
    int addListener(std::function<void(embedder::TrayEvent, const QString &)> listener) override
    {
        return m_listeners.add(std::move(listener));
    }
    void removeListener(int id) override { m_listeners.remove(id); }

private:
    QSystemTrayIcon &icon()
    {
        if (!m_icon) {
            m_icon = std::make_unique<QSystemTrayIcon>();
            // A click is a left mouse-down; the context-menu request a right one.
            QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 if (reason == QSystemTrayIcon::Trigger)
                                     tell(embedder::TrayEvent::LeftMouseDown, {});
                                 else if (reason == QSystemTrayIcon::Context)
                                     tell(embedder::TrayEvent::RightMouseDown, {});
                             });
        }
        return *m_icon;
    }
    void tell(embedder::TrayEvent event, const QString &key) { m_listeners.tell(event, key); }

    embedder::ListenerList<embedder::TrayEvent, const QString &> m_listeners;
    MirroredMenuStyle m_menuStyle; // outlives the menu, declared before it
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace

void TrayPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<Tray>());
}

} // namespace velmorant::host
