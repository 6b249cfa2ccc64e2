#include "url_launcher_plugin.h"

#include <QDesktopServices>

namespace velmorant::host {

namespace {

class UrlLauncher : public embedder::UrlLauncherService {
public:
    // Only web and mail addresses: a "file:" or custom-scheme address would start
    // whatever program the system binds to it.
    bool openUrl(const QUrl &url) override
    {
        if (!url.isValid())
            return false;
        const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
            return false;
        return QDesktopServices::openUrl(url);
    }
};

} // namespace

void UrlLauncherPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<UrlLauncher>());
}

} // namespace velmorant::host
