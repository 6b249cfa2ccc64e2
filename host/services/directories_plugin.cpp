/*
 * Publishes directory paths taken from Qt's standard locations. The support and documents folders
 * are created on each query before their paths come back; the temporary path is returned as it is.
 */
#include "directories_plugin.h"

#include <QDir>
#include <QStandardPaths>

namespace velmorant::host {

namespace {

QString ensured(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    // mkpath also succeeds on a folder that already exists, so repeated queries are harmless.
    QDir().mkpath(path);
    return path;
}

class Directories : public embedder::DirectoriesService {
public:
    QString temporaryDirectory() const override { return QDir::tempPath(); }
    QString applicationSupportDirectory() const override { return ensured(QStandardPaths::AppDataLocation); }
    QString documentsDirectory() const override { return ensured(QStandardPaths::DocumentsLocation); }
};

} // namespace

void DirectoriesPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<Directories>());
}

} // namespace velmorant::host
