#include "core/utils/desktop_utils.h"

#include "core/utils/app_print.h"
#include "data/datastores/local/shared_store.h"
#include "data/models/domain_rule.h"
#include "env.h"

#include <QDir>

#include <array>
#include <utility>

namespace velmorant {

QString getCurrentExeDir()
{
    QString folder = SharedStore::getIntegrationPath();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    appPrint(QStringLiteral("vesk: getCurrentExeDir:") + folder);
    return folder;
}

QString getSingSrsPath()
{
    return SharedStore::getIntegrationPath() + QLatin1Char('/');
}

QCoro::Task<QString> getConfigPath()
{
    co_return getCurrentExeDir();
}

bool isDebugApi()
{
    return false;
}

QCoro::Task<QString> getIpFromHost(QString host, HostLookup lookup)
{
    const QHostInfo info = co_await lookup(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        const QString error = info.error() != QHostInfo::NoError ? info.errorString() : QStringLiteral("no address");
        appPrint(QStringLiteral("Failed to lookup ") + host + QStringLiteral(": ") + error);
        co_return QString();
    }
    co_return info.addresses().first().toString();
}

QStringList prepareAppDomainForGeoSitesDomainRule()
{
    QStringList rules;
    for (const AppDomain &domain : AppEnvironments::BASE_URLS())
        rules << DomainRule{domain.domain, true, false}.toStringJson();
    return rules;
}

bool isLanguageRTL()
{
    const QString language = SharedStore::getLanguage();
    return language == QLatin1String("fa") || language == QLatin1String("ar");
}

QString getOSImage(const std::optional<QString> &deviceName, const std::optional<QString> &deviceSystem)
{
    static const std::array<std::pair<const char *, const char *>, 4> icons{{
        {"macos", "assets/images/macos.png"},
        {"linux", "assets/images/linux.png"},
        {"windows", "assets/images/windows.png"},
        {"ios", "assets/images/ios.png"},
    }};
    const QString name = deviceName.value_or(QString()).toLower();
    const QString system = deviceSystem.value_or(QString()).toLower();
    for (const auto &[word, icon] : icons) {
        if (name.contains(QLatin1String(word)) || system.contains(QLatin1String(word)))
            return QLatin1String(icon);
    }
    return QStringLiteral("assets/images/android.png");
}

bool StringsExs::isNullOrEmpty(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

} // namespace velmorant
