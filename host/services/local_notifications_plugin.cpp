/*
 * Shows each notification as a tray balloon message through one tray icon kept for the service's
 * life.
 */
#include "local_notifications_plugin.h"

#include <QSystemTrayIcon>

namespace velmorant::host {

namespace {

class LocalNotifications : public embedder::LocalNotificationsService {
public:
    void show(const QString &title, const QString &body) override
    {
        // The tray icon is made on the first notification, not when the service is published.
        if (!m_icon)
            m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->showMessage(title, body);
    }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace

void LocalNotificationsPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<LocalNotifications>());
}

} // namespace velmorant::host
