// The SVG picture cache behind the network icon control: one process-wide map
// of icon bytes, filled ahead of drawing by the dashboard reader.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>

namespace velmorant {

class CachedNetworkSVGImage {
public:
    // Bytes of SVG files by cache key (the address before its first "?").
    // Entries are only ever added.
    static QHash<QString, QByteArray> &fileByes();

    // The file of an image address from the disk image cache, downloading it
    // when the cache holds none (or an empty one); throws when it cannot.
    using ImageFileSource = std::function<QCoro::Task<QByteArray>(QString address)>;
    // The disk image cache the icons come from; none until the view layer sets one.
    static ImageFileSource &imageFileSource();

    static QString cacheKey(const QString &address);

    // Ends once the bytes for the address are held, or at once when they
    // already are. Failures are printed, never thrown: callers start it
    // without waiting.
    static QCoro::Task<void> preCache(QString address);
};

} // namespace velmorant
