// The program's window on a private X server as a user meets it: pictures of
// it (xwd), and real pointer and keyboard input (xdotool).
#pragma once

#include "program_session.h"

#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QtEndian>

namespace velmorant::testing {

// An XWD dump of a true-colour screen (ZPixmap, 24 or 32 bits a pixel, the
// host's byte order, as Xvfb gives it) as an image; null for anything else.
inline QImage imageFromXwd(const QByteArray &dump)
{
    if (dump.size() < 100)
        return {};
    const auto field = [&dump](int index) { return qFromBigEndian<quint32>(dump.constData() + index * 4); };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    const bool hostOrder = (byteOrder == 0) == (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    const int bytes = int(bitsPerPixel / 8);
    if (format != 2 || (bytes != 3 && bytes != 4) || !hostOrder || width == 0 || height == 0
        || bytesPerLine < width * quint32(bytes) || offset + qint64(bytesPerLine) * height > dump.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(dump.constData() + offset + qint64(y) * bytesPerLine);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x, row += bytes)
            out[x] = qRgb(row[2], row[1], row[0]); // blue, green, red in memory
    }
    return image;
}

class XScreen {
public:
    explicit XScreen(QString display) : m_display(std::move(display)) {}

    // Finds the shown top-level window of the given title and size.
    bool findWindow(const QString &title, QSize size)
    {
        const QRegularExpression line(
            QStringLiteral(R"((0x[0-9a-f]+) "%1".* (\d+)x(\d+)\+)").arg(QRegularExpression::escape(title)));
        return spinUntil([&] {
            const QString tree = x(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            for (auto it = line.globalMatch(tree); it.hasNext();) {
                const auto match = it.next();
                if (QSize(match.captured(2).toInt(), match.captured(3).toInt()) != size)
                    continue;
                const QString info = x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)});
                if (!info.contains(QStringLiteral("IsViewable")))
                    continue;
                const auto number = [&info](const char *name) {
                    const auto found =
                        QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(info);
                    return found.captured(1).toInt();
                };
                m_window =
                    QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), size.width(), size.height());
                return true;
            }
            return false;
        });
    }
    QRect window() const { return m_window; }

    // The whole screen, or a null image when it cannot be read.
    QImage grabScreen() const
    {
        QProcess dump;
        dump.start(QStringLiteral("xwd"),
                   {QStringLiteral("-display"), m_display, QStringLiteral("-root"), QStringLiteral("-silent")});
        dump.waitForFinished(10000);
        return imageFromXwd(dump.readAllStandardOutput());
    }
    QImage grabWindow() const { return grabScreen().copy(m_window); }

    // Waits until the window's picture holds; returns the last picture taken.
    QImage waitForWindow(const std::function<bool(const QImage &)> &holds) const
    {
        QImage last;
        spinUntil([&] { return holds(last = grabWindow()); });
        return last;
    }

    // Input at a point of the window (in window coordinates).
    void click(QPoint at, int button = 1) const { clickScreen(m_window.topLeft() + at, button); }
    void clickScreen(QPoint at, int button = 1) const
    {
        // "mousemove --sync" waits for the pointer to move: where it already
        // stands it would wait for ever and the click never come.
        QStringList arguments{QStringLiteral("click"), QString::number(button)};
        if (pointer() != at)
            arguments = QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                    QString::number(at.y())}
                        + arguments;
        x(QStringLiteral("xdotool"), arguments);
    }
    // Where the pointer stands on the screen.
    QPoint pointer() const
    {
        const QRegularExpression place(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"));
        const auto match = place.match(x(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}));
        return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt()) : QPoint(-1, -1);
    }
    void type(const QString &text) const
    {
        x(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    void key(const QString &name) const { x(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

    // A tool run against this display; its standard output.
    QString x(const QString &tool, QStringList arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(env);
        process.start(tool, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    QString m_display;
    QRect m_window;
};

} // namespace velmorant::testing
