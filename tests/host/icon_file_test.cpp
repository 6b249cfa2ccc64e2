/*
 * Checks host::iconFromFile against Qt's own QIcon reading of the same file. The cases are .ico
 * files with PNG entries, bitmap entries, a mix of both, an entry cut short or falsely tagged as
 * PNG, and a plain PNG. In each case both icons must offer the same sizes and the same pixels at
 * each size. Small helpers build the images and the .ico byte layouts and write them into a
 * temporary folder.
 */
#include "services/icon_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtEndian>

using namespace velmorant;

namespace {

QImage square(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixel(0, side - 1, qRgba(1, 2, 3, 200)); // tells a flipped or mixed-up entry apart
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An .ico directory over the given entry bytes; `sizeSlack` lengthens the last
// entry's recorded size past the end of the file.
QByteArray icoOf(const QList<QByteArray> &entries, quint32 sizeSlack = 0)
{
    // An .ico starts with a 6-byte header, holding type 1 at offset 2 and the entry count at
    // offset 4. One 16-byte directory entry per image follows, with its data size at offset 8 and
    // its data offset at 12. With two entries the first image's data starts at 6 + 32 = 38.
    QByteArray file(6 + 16 * entries.size(), '\0');
    auto *data = reinterpret_cast<uchar *>(file.data());
    qToLittleEndian<quint16>(1, data + 2);
    qToLittleEndian<quint16>(quint16(entries.size()), data + 4);
    quint32 offset = quint32(file.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        uchar *entry = data + 6 + 16 * i;
        // Only the last entry gets the slack, so a slack of 1 claims one byte more than the file
        // holds.
        const quint32 slack = i + 1 == entries.size() ? sizeSlack : 0;
        qToLittleEndian<quint32>(quint32(entries[i].size()) + slack, entry + 8);
        qToLittleEndian<quint32>(offset, entry + 12);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        file += entry;
    return file;
}

QString written(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(IconFile, GivesQtsOwnIconForPngEntriesOtherEntriesAndDamagedFiles)
{
    QTemporaryDir dir;
    const QImage small = square(16, qRgba(200, 30, 30, 255));
    const QImage large = square(32, qRgba(30, 30, 200, 128));
    const auto bitmapIco = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "ico").write(image); // Qt writes bitmap entries
        return bytes;
    };
    // Qt's one-image .ico is a 6-byte header, one 16-byte entry and the bitmap data. So mid(22) in
    // the mixed case keeps just that data as the second entry.
    const QByteArray bmpIco = bitmapIco(small);
    ASSERT_FALSE(bmpIco.isEmpty());
    // Damaged or mixed files go to Qt's reader; nothing of them is decoded here.
    const struct {
        const char *name;
        QByteArray bytes;
        QList<QSize> sizes;
    } cases[] = {
        {"png.ico", icoOf({encoded(small, "png"), encoded(large, "png")}), {{16, 16}, {32, 32}}},
        {"bitmap.ico", bmpIco, {{16, 16}}},
        {"mixed.ico", icoOf({encoded(small, "png"), bitmapIco(large).mid(22)}), {{16, 16}, {32, 32}}},
        {"cut.ico", icoOf({encoded(small, "png")}, 1), {}}, // an entry past the end of the file
        {"notpng.ico", icoOf({QByteArray("\x89PNG\r\n\x1a\nbroken", 14)}), {}},
        {"plain.png", encoded(large, "png"), {{32, 32}}},
    };
    for (const auto &c : cases) {
        const QString path = written(dir, QString::fromLatin1(c.name), c.bytes);
        const QIcon ours = host::iconFromFile(path);
        const QIcon qts(path);
        // Where a case names sizes, ours must give exactly those. The cut and falsely tagged files
        // name none and only have to match Qt.
        if (!c.sizes.isEmpty()) {
            EXPECT_EQ(ours.availableSizes(), c.sizes) << c.name;
        }
        EXPECT_EQ(ours.availableSizes(), qts.availableSizes()) << c.name;
        for (const QSize &size : qts.availableSizes())
            EXPECT_EQ(ours.pixmap(size).toImage(), qts.pixmap(size).toImage()) << c.name << " " << size.width();
    }
}
