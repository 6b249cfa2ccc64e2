/*
 * Publishes package information: the name comes from the application object and the package id is
 * fixed. Version and build number both come from the compile-time VELMORANT_HOST_VERSION, so they
 * are always equal.
 */
#include "package_info_plugin.h"

#include <QCoreApplication>

namespace velmorant::host {

namespace {

class PackageInfo : public embedder::PackageInfoService {
public:
    QString appName() const override { return QCoreApplication::applicationName(); }
    QString packageName() const override { return QStringLiteral("com.velmorant.app"); }
    QString version() const override { return QStringLiteral(VELMORANT_HOST_VERSION); }
    QString buildNumber() const override { return QStringLiteral(VELMORANT_HOST_VERSION); }
};

} // namespace

void PackageInfoPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<PackageInfo>());
}

} // namespace velmorant::host
