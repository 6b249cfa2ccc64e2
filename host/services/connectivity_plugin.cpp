/*
 * Publishes a connectivity service that counts the machine as online when an interface is up,
 * running and not loopback.
 */
#include "connectivity_plugin.h"

#include <QNetworkInterface>

namespace velmorant::host {

namespace {

class Connectivity : public embedder::ConnectivityService {
public:
    bool isOnline() const override
    {
        // The interface list is read fresh on each call, so nothing is cached between checks.
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
                && !flags.testFlag(QNetworkInterface::IsLoopBack))
                return true;
        }
        return false;
    }
};

} // namespace

void ConnectivityPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<Connectivity>());
}

} // namespace velmorant::host
