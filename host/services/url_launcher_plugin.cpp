#include "url_launcher_plugin.h"

#include <QDesktopServices>

namespace velmorant::host {

namespace {

class UrlLauncher : public embedder::UrlLauncherService {
public:
    // Any absolute address but a local or script one: the library checks the
    // same, this side again for any other caller.
    bool openUrl(const QUrl &url) override
    {
        if (!url.isValid() || url.scheme().isEmpty() || isLocalOrScriptScheme(url.scheme()))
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
