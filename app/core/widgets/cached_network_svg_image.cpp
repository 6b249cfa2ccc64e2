/*
 * Draws an icon from a static map of SVG bytes keyed by address without its query. When the bytes
 * are missing, the widget starts preCacheThenRepaint detached; it awaits preCache and repaints if
 * the widget still exists and the bytes arrived. m_waiting limits each control to one request in
 * flight. preCache reads through a replaceable imageFileSource, or NetworkImageCache::shared()
 * when none is set.
 */
#include "core/widgets/cached_network_svg_image.h"

#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/widgets/network_image_cache.h"

#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

namespace velmorant {

namespace {

// Started without waiting; repaints the control, when it still exists and the
// bytes came. A failure repaints nothing: the next drawing asks again.
QCoro::Task<void> preCacheThenRepaint(QString address, QPointer<QWidget> control, bool *waiting)
{
    co_await CachedNetworkSVGImage::preCache(address);
    // A null QPointer means the control is gone. `waiting` points into it, so it must not be
    // written.
    if (!control)
        co_return;
    *waiting = false;
    if (CachedNetworkSVGImage::fileByes().contains(CachedNetworkSVGImage::cacheKey(address)))
        control->update();
}

} // namespace

CachedNetworkSVGImage::CachedNetworkSVGImage(QString address, QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_key(cacheKey(m_address))
{
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TranslucentBackground);
}

CachedNetworkSVGImage::~CachedNetworkSVGImage() = default;

QSize CachedNetworkSVGImage::sizeHint() const
{
    return {30, 30};
}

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
    try {
        QByteArray bytes;
        // The fetch uses the key, not the full address, so the query is never sent.
        if (source)
            bytes = co_await source(key);
        else
            bytes = co_await NetworkImageCache::shared().getSingleFile(key, ImageKind::Svg);
        fileByes().insert(key, std::move(bytes));
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("image cache: %1: %2").arg(key, QString::fromUtf8(error.what())));
    }
}

void CachedNetworkSVGImage::requestBytes()
{
    // A control already waiting asks no more, however often it is painted.
    if (m_waiting)
        return;
    m_waiting = true;
    // Not awaited: the control may go first.
    startDetached(logUi(), preCacheThenRepaint(m_address, this, &m_waiting), QStringLiteral("icon"));
}

void CachedNetworkSVGImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show asks; later misses are caught in paintEvent.
    if (!m_shownOnce) {
        m_shownOnce = true;
        requestBytes();
    }
}

void CachedNetworkSVGImage::paintEvent(QPaintEvent *)
{
    const auto held = fileByes().constFind(m_key);
    if (held == fileByes().cend()) {
        requestBytes();
        return;
    }
    // The renderer is built once, from the bytes held at the first paint that finds them, and then
    // reused.
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>(*held);
    // Invalid SVG draws nothing. The renderer is kept, so it is not parsed again.
    if (!m_renderer->isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&painter, QRectF(rect()));
}

} // namespace velmorant
