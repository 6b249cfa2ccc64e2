#include "core/widgets/cached_network_svg_image.h"

#include "core/utils/app_print.h"

namespace velmorant {

QHash<QString, QByteArray> &CachedNetworkSVGImage::fileByes()
{
    static QHash<QString, QByteArray> bytes;
    return bytes;
}

CachedNetworkSVGImage::ImageFileSource &CachedNetworkSVGImage::imageFileSource()
{
    static ImageFileSource source;
    return source;
}

QString CachedNetworkSVGImage::cacheKey(const QString &address)
{
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    return query < 0 ? address : address.left(query);
}

QCoro::Task<void> CachedNetworkSVGImage::preCache(QString address)
{
    const QString key = cacheKey(address);
    if (fileByes().contains(key))
        co_return;
    // Copied: the source may be replaced while this call waits.
    const ImageFileSource source = imageFileSource();
    if (!source) {
        appPrint(QStringLiteral("image cache: no image cache to fetch %1").arg(key));
        co_return;
    }
    try {
        QByteArray bytes = co_await source(key);
        fileByes().insert(key, std::move(bytes));
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("image cache: %1: %2").arg(key, QString::fromUtf8(error.what())));
    }
}

} // namespace velmorant
