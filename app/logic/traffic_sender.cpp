#include "logic/traffic_sender.h"

#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/app_print.h"
#include "data/datastores/local/shared_store.h"

namespace velmorant {

void TrafficSender::start()
{
    if (!sendTrafficUsage() && polling)
        return;
    usageDown = SharedStore::getUsageTrafficDown();
    usageUp = SharedStore::getUsageTrafficUp();
    appPrint(QStringLiteral("vesk Restore traffic") + QString::number(usageUp + usageDown));
    polling = true;
}

void TrafficSender::stop()
{
    SharedStore::setUsageTrafficUp(usageUp);
    SharedStore::setUsageTrafficDown(usageDown);
    appPrint(QStringLiteral("vesk Saved traffic") + QString::number(usageUp + usageDown));
    polling = false;
}

} // namespace velmorant
