#include "icon_file.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPixmap>
#include <QtEndian>

#include <utility>

namespace velmorant::host {

namespace {

constexpr qsizetype kHeaderSize = 6;
constexpr qsizetype kEntrySize = 16;

// The PNG images of an .ico file, in directory order; none when the file is
// not one or holds an entry of another kind or out of its bounds.
QList<QImage> pngEntries(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const quint16 reserved = qFromLittleEndian<quint16>(data);
    const quint16 type = qFromLittleEndian<quint16>(data + 2);
    const quint16 count = qFromLittleEndian<quint16>(data + 4);
    if (reserved != 0 || type != 1 || count == 0 || bytes.size() < kHeaderSize + count * kEntrySize)
        return {};
    static const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
    QList<QImage> images;
    for (quint16 i = 0; i < count; ++i) {
        const uchar *entry = data + kHeaderSize + i * kEntrySize;
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset > quint64(bytes.size()) || size > quint64(bytes.size()) - offset)
            return {};
        const QByteArrayView image(bytes.constData() + offset, size);
        if (!image.startsWith(pngMagic))
            return {};
        // Without format detection: a reader given a format still asks every plug-in first.
        QBuffer device;
        device.setData(image.toByteArray());
        QImageReader reader(&device, "png");
        reader.setAutoDetectImageFormat(false);
        QImage decoded = reader.read();
        if (decoded.isNull())
            return {};
        images.append(std::move(decoded));
    }
    return images;
}

} // namespace

QIcon iconFromFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QList<QImage> images = pngEntries(file.readAll());
            if (!images.isEmpty()) {
                QIcon icon;
                for (QImage &image : images)
                    icon.addPixmap(QPixmap::fromImage(std::move(image))); // converted in place
                return icon;
            }
        }
    }
    return QIcon(path);
}

} // namespace velmorant::host
