/*
 * Shows a picture from an address as a square of a given side, choosing how by whether the address
 * contains ".svg". Such addresses get a child CachedNetworkSVGImage masked to an ellipse. Other
 * addresses are fetched as raster bytes on the first show by a detached coroutine, which writes
 * into m_raster and asks for a repaint. An empty address gives a 0x0 widget on which setSide does
 * nothing. Raster painting is clipped to the widget's ellipse.
 */
#include "ui/widgets/show_image_by_type.h"

#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/widgets/cached_network_svg_image.h"
#include "core/widgets/network_image_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>

namespace velmorant {

namespace {

constexpr int kSide = 30;

// Started without waiting; the control may be gone when the bytes arrive.
QCoro::Task<void> loadRaster(QString address, QPointer<ShowImageByType> control, QImage *into)
{
    try {
        // Failures reach here as exceptions and are logged, not passed on.
        const QByteArray bytes = co_await NetworkImageCache::shared().getSingleFile(address, ImageKind::Raster);
        if (control) {
            *into = QImage::fromData(bytes);
            control->update();
        }
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("image: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

ShowImageByType::ShowImageByType(QString address, QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_side(kSide)
{
    if (m_address.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    // The match is anywhere in the address, so a query string after ".svg" still selects the SVG
    // path.
    if (m_address.contains(QLatin1String(".svg"))) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_svg = new CachedNetworkSVGImage(m_address, this);
        layout->addWidget(m_svg);
    }
    // setSide also sizes and masks the SVG child created just above.
    setSide(kSide);
}

void ShowImageByType::setSide(int side)
{
    if (m_address.isEmpty())
        return;
    m_side = side;
    setFixedSize(side, side);
    if (m_svg) {
        m_svg->setFixedSize(side, side);
        // The ellipse inscribed in the square gives the SVG the same circular outline that
        // painting gives a raster.
        m_svg->setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    }
    updateGeometry();
}

QSize ShowImageByType::sizeHint() const
{
    return m_address.isEmpty() ? QSize(0, 0) : QSize(m_side, m_side);
}

void ShowImageByType::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_asked limits the fetch to the first show, so hiding and showing again does not request the
    // bytes a second time; an SVG child loads itself.
    if (!m_asked && !m_svg && !m_address.isEmpty()) {
        m_asked = true;
        startDetached(logUi(), loadRaster(m_address, this, &m_raster), QStringLiteral("picture"));
    }
}

void ShowImageByType::paintEvent(QPaintEvent *)
{
    // Until the bytes arrive, and always for SVG addresses, this widget draws nothing itself.
    if (m_raster.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    painter.drawImage(QRectF(rect()), m_raster);
}

} // namespace velmorant
