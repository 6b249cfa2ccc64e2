#include "core/utils/common_util.h"

namespace velmorant {

QString getApiWithFlavor(Flavor flavor, const QString &remoteBase)
{
    const QString suffix = QStringLiteral("/") + QLatin1String(kApiVersion) + QStringLiteral("/client");
    if (!remoteBase.isEmpty())
        return QStringLiteral("https://") + remoteBase + suffix;
    const auto &urls = AppEnvironments::BASE_URLS();
    const int index = static_cast<int>(flavor);
    if (index <= 1)
        return QStringLiteral("https://") + urls.at(0).domain + suffix;
    if (index <= 3)
        return QStringLiteral("https://") + urls.at(1).domain + suffix;
    return QStringLiteral("http://") + urls.at(2).domain + suffix;
}

} // namespace velmorant
