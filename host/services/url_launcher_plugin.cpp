#include "url_launcher_plugin.h"

#include <QDesktopServices>

namespace velmorant::host {

namespace {

class UrlLauncher : public embedder::UrlLauncherService {
public:
    // An address of an openable scheme only: the library checks the same,
    // this side again for any other caller.
    bool openUrl(const QUrl &url) override
    {
        if (!url.isValid() || !isOpenableScheme(url.scheme()))
            return false;
        return QDesktopServices::openUrl(url);
    }

    // Qt's own answer there is only whether xdg-open started: a link no
    // program handles (xdg-open ends with 3 or 4) would count as opened.
    QString openerProgram() const override
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
        return QStringLiteral("xdg-open");
#else
        return {};
#endif
    }
};

} // namespace

void UrlLauncherPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<UrlLauncher>());
}

} // namespace velmorant::host
