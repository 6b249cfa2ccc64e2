// The network SVG icon and the picture cache behind it: one process-wide map
// of icon bytes, filled ahead of drawing by the dashboard reader.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QSvgRenderer;

namespace velmorant {

// Draws the SVG of an address (30 by 30) from the shared bytes, asking the
// cache for them when it is first shown and, while they are missing, at each
// drawing (the cache's back-off keeps that from reaching the network).
class CachedNetworkSVGImage : public QWidget {
    Q_OBJECT
public:
    explicit CachedNetworkSVGImage(QString address, QWidget *parent = nullptr);
    ~CachedNetworkSVGImage() override;

    QString address() const { return m_address; }
    QSize sizeHint() const override;
    // A pre-cache started by this control has not ended yet.
    bool isWaiting() const { return m_waiting; }

    // Bytes of SVG files by cache key (the address before its first "?").
    // Entries are only ever added.
    static QHash<QString, QByteArray> &fileByes();

    // The file of an image address from the disk image cache, downloading it
    // when the cache holds none; throws when it cannot.
    using ImageFileSource = std::function<QCoro::Task<QByteArray>(QString address)>;
    // Replaces the disk cache (tests); when none is set, the process-wide
    // NetworkImageCache over the platform's services is used.
    static ImageFileSource &imageFileSource();

    static QString cacheKey(const QString &address);

    // Ends once the bytes for the address are held, or at once when they
    // already are. Failures are printed, never thrown: callers start it
    // without waiting.
    static QCoro::Task<void> preCache(QString address);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestBytes();

    QString m_address;
    QString m_key;
    bool m_shownOnce = false;
    bool m_waiting = false;
    std::unique_ptr<QSvgRenderer> m_renderer;
};

} // namespace velmorant
