#include "device_info_plugin.h"

#include <QFile>

namespace velmorant::host {

namespace {

// The machine's product name as the firmware reports it; empty when unknown.
class DeviceInfo : public embedder::DeviceInfoService {
public:
    QString modelName() const override
    {
        QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).trimmed();
    }
};

} // namespace

void DeviceInfoPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<DeviceInfo>());
}

} // namespace velmorant::host
