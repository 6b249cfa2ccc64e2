/*
 * Gathers helpers for the controls. It holds colour maths (luminance, contrast ratio, a lightness
 * search for contrast, alpha blending), theme colour lookups, checks for shipped pictures, and
 * cached, tinted pixmap rendering. It also holds painting helpers: a badge, an even gradient, band
 * clipping and a ripple, plus a box blur pass for backdrops. RippleSurface links them up: a left
 * press restarts the ripple animation, a release inside the widget or Space/Enter calls tap, and
 * paintEvent draws the subclass surface, then the ripple clipped to the rounded outline.
 */
#include "ui/widgets/control_support.h"

#include <QFontMetrics>

#include "core/theme/dark_theme.h"
#include "core/theme/hex_color.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/extensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmorant {

namespace {

// Relative luminance runs from 0 for black to 1 for white; alpha is ignored.
double luminance(const QColor &colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio ranges from 1 for equal colours to 21: black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor &colour, const QColor &ground, double ratio)
{
    // A colour that already meets the ratio is returned unchanged.
    if (contrastRatio(colour, ground) >= ratio)
        return colour;
    const QColor hsl = colour.toHsl();
    // Lightness in steps of 1/255 each way; the first that reads wins.
    const auto at = [&](double lightness) {
        QColor shade = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::clamp(lightness, 0.0, 1.0));
        shade.setAlphaF(colour.alphaF());
        return shade;
    };
    // At each step, the darker shade is tried before the lighter one, so up to 510 shades are
    // checked.
    for (int step = 1; step <= 255; ++step) {
        const double delta = step / 255.0;
        for (const double lightness : {hsl.lightnessF() - delta, hsl.lightnessF() + delta}) {
            if (lightness < 0 || lightness > 1)
                continue;
            const QColor shade = at(lightness);
            if (contrastRatio(shade, ground) >= ratio)
                return shade;
        }
    }
    // When no shade reads, the colour ends fully black or fully white, whichever contrasts more,
    // with its alpha kept.
    return contrastRatio(Qt::black, ground) >= contrastRatio(Qt::white, ground) ? at(0) : at(1);
}

QColor composed(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    // The result is opaque, and the under colour's alpha is ignored. Red at alpha 0.5 over black
    // gives (0.5, 0, 0).
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

QString thinScrollBarStyle(const QColor &handle)
{
    // The sheet covers only the vertical bar: 6 px wide, a 3 px rounded handle at least 24 px
    // tall, and no arrow buttons.
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: 3px;"
                          " min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(handle.red())
        .arg(handle.green())
        .arg(handle.blue())
        .arg(handle.alpha());
}

QColor serviceColor(const QString &text)
{
    // Any std::exception from the parse gives transparent, so an unreadable service colour draws
    // nothing.
    try {
        return HexColor(text).color();
    } catch (const std::exception &) {
        return QColor(Qt::transparent);
    }
}

QString shippedPicture(const QString &name, const QString &extension)
{
    // Only 1 to 32 ASCII letters, digits, underscores or hyphens pass, so no dot or separator
    // reaches the path. A name that passes but has no file also gives an empty string.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    if (!plainName.match(name).hasMatch())
        return {};
    const QString file = AssetBundle::path(QStringLiteral("assets/images/%1.%2").arg(name, extension));
    return QFileInfo(file).isFile() ? file : QString();
}

QPixmap assetPixmap(const QString &key, QSize size, const QColor &tint)
{
    // Controls draw their pictures at every paint: a long list would read and
    // render the same file for each row on each scroll step.
    const QString cacheKey = QStringLiteral("velmorant-asset:%1:%2x%3:%4")
                                 .arg(key)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(tint.isValid() ? tint.name(QColor::HexArgb) : QString());
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;
    const qreal ratio = 2.0; // sharp on high-density screens too
    // The image is twice the logical size (a 20×20 request renders 40×40), and the device pixel
    // ratio below makes it paint at 20×20.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString file = AssetBundle::path(key);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (key.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer renderer(file);
            // A failed load returns a null pixmap and caches nothing, so every later call tries
            // the file again.
            if (!renderer.isValid())
                return {};
            renderer.render(&painter, QRectF(QPointF(0, 0), image.size()));
        } else {
            const QImage raster(file);
            if (raster.isNull())
                return {};
            painter.drawImage(QRectF(QPointF(0, 0), image.size()), raster);
        }
        if (tint.isValid()) {
            // SourceIn keeps each pixel's alpha and replaces its colour, so the picture's shape is
            // filled with the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), tint);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    // QPixmapCache can evict entries, and an evicted entry is simply rendered again.
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

void paintNeutralBadge(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9E, 0x9E, 0x9E));
    // The corner radius is a quarter of the box, and the dot's radius a fifth of its width.
    painter.drawRoundedRect(box, box.width() / 4, box.height() / 4);
    painter.setBrush(QColor(0xEE, 0xEE, 0xEE));
    const double dot = box.width() / 5;
    painter.drawEllipse(box.center(), dot, dot);
    painter.restore();
}

QLinearGradient evenGradient(QPointF from, QPointF to, const QList<QColor> &colors)
{
    QLinearGradient gradient(from, to);
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1), colors.at(i));
    return gradient;
}

namespace {

constexpr int kBandRows = 16;

QRect band(const QRect &area, int top)
{
    // The last band is cut at the area's bottom: an area from 0 to 39 gives bands of 16, 16 and 8
    // rows.
    return QRect(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
}

} // namespace

// The callback runs once per band under a clip intersected with that band; each call may draw
// everything, and the clip limits what lands.
void paintInBands(QPainter &painter, const QRect &area, const std::function<void()> &paint)
{
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        painter.save();
        painter.setClipRect(band(area, top), Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush)
{
    for (int top = rect.top(); top <= rect.bottom(); top += kBandRows)
        painter.fillRect(band(rect, top), brush);
}

namespace ThemeColors {

QColor card()
{
    // The dark baseline's surface, as cards take it.
    return ThemeHolder::current().palette.color(QPalette::Base);
}

QColor hint()
{
    // The hint colour is white at alpha 0x99.
    return QColor(0xFF, 0xFF, 0xFF, 0x99);
}

QColor shadow()
{
    return QColor(Qt::black);
}

QList<QColor> buttonGradient()
{
    return ThemeHelperExtension::appColors(ThemeHolder::current()).violetGradient;
}

QColor enabledButton()
{
    return ThemeHelperExtension::appColors(ThemeHolder::current()).buttonColor;
}

QColor disabledButton()
{
    return ThemeHelperExtension::appColors(ThemeHolder::current()).mutedColor;
}

} // namespace ThemeColors

RippleSurface::RippleSurface(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The value runs from 0 to 1 over kRippleMs; a repaint on each step and one at the end clears
    // the last frame.
    m_ripple.setStartValue(0.0);
    m_ripple.setEndValue(1.0);
    m_ripple.setDuration(kRippleMs);
    connect(&m_ripple, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_ripple, &QVariantAnimation::finished, this, [this] { update(); });
}

void RippleSurface::setRadii(Radii radii)
{
    m_radii = radii;
    update();
}

QPainterPath RippleSurface::outline(const QRectF &box) const
{
    // Corners are named for a left-to-right layout and swap sides when mirrored.
    Radii r = m_radii;
    // In right-to-left layouts the left and right radii swap, so corners named for left-to-right
    // follow the mirror.
    if (layoutDirection() == Qt::RightToLeft) {
        std::swap(r.topLeft, r.topRight);
        std::swap(r.bottomLeft, r.bottomRight);
    }
    QPainterPath path;
    // The path runs clockwise from the top-left; radii of 0 give square corners.
    path.moveTo(box.left() + r.topLeft, box.top());
    path.lineTo(box.right() - r.topRight, box.top());
    path.arcTo(box.right() - 2 * r.topRight, box.top(), 2 * r.topRight, 2 * r.topRight, 90, -90);
    path.lineTo(box.right(), box.bottom() - r.bottomRight);
    path.arcTo(box.right() - 2 * r.bottomRight, box.bottom() - 2 * r.bottomRight, 2 * r.bottomRight, 2 * r.bottomRight,
               0, -90);
    path.lineTo(box.left() + r.bottomLeft, box.bottom());
    path.arcTo(box.left(), box.bottom() - 2 * r.bottomLeft, 2 * r.bottomLeft, 2 * r.bottomLeft, 270, -90);
    path.lineTo(box.left(), box.top() + r.topLeft);
    path.arcTo(box.left(), box.top(), 2 * r.topLeft, 2 * r.topLeft, 180, -90);
    path.closeSubpath();
    return path;
}

void RippleSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter);
    // The surface is always painted; the ripple is painted only while its animation runs.
    if (!rippleRunning())
        return;
    paintRipple(painter, outline(QRectF(rect())), m_rippleCentre, QSizeF(size()), m_ripple.currentValue().toDouble());
}

void paintRipple(QPainter &painter, const QPainterPath &outline, QPointF centre, QSizeF box, double t)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    // Alpha falls from 60 to 0 as t goes from 0 to 1 (30 at t = 0.5). The radius grows to the
    // box's diagonal, so the ripple covers the box from any start point.
    painter.setBrush(QColor(255, 255, 255, static_cast<int>(60 * (1.0 - t))));
    const double reach = std::hypot(box.width(), box.height()) * t;
    painter.drawEllipse(centre, reach, reach);
    painter.restore();
}

void RippleSurface::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to QWidget's handling and start no ripple.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_rippleCentre = event->position();
    // Stopping first makes a repeated press restart the ripple from 0.
    m_ripple.stop();
    m_ripple.start();
}

void RippleSurface::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the widget gives no tap, though the ripple it started keeps running.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void RippleSurface::keyPressEvent(QKeyEvent *event)
{
    // Keys set the ripple's centre but do not start the animation, so keyboard taps show no
    // ripple.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_rippleCentre = QPointF(rect().center());
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RippleSurface::hideEvent(QHideEvent *event)
{
    m_ripple.stop(); // no animation for a hidden surface
    QWidget::hideEvent(event);
}

void RippleSurface::tap()
{
    if (m_onTap)
        m_onTap(); // may delete this surface: nothing after it
}

std::function<void(QWidget *page)> &backdropWatcher()
{
    // The watcher is one function-static hook, empty until a caller assigns it, and shared by
    // every backdrop.
    static std::function<void(QWidget *)> watcher;
    return watcher;
}

QPixmap backdropPicture(QWidget *page, const QRect &area)
{
    // A layer opens from a tap that may have just changed the page: its
    // layouts (and with them which scroll bars show) settle before the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The hook runs after layouts settle and before the grab.
    if (backdropWatcher())
        backdropWatcher()(page);
    // A null area grabs the whole page.
    return area.isNull() ? page->grab() : page->grab(area);
}

QImage gaussianBlur(const QImage &image, double sigma)
{
    // A null image or a non-positive sigma returns the input unchanged.
    if (image.isNull() || sigma <= 0)
        return image;
    // The kernel reaches 3 sigma each way: sigma 2 gives radius 6 and 13 taps.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Normalising makes the weights sum to 1, so flat regions keep their value.
    for (double &k : kernel)
        k /= sum;
    // Premultiplied pixels let colour average together with alpha, without dark halos at
    // transparent edges.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two passes, along the rows then the columns; the edges repeat their last pixel.
    const auto pass = [&](const QImage &from, bool horizontal) {
        QImage to(from.size(), from.format());
        to.setDevicePixelRatio(from.devicePixelRatio());
        const int w = from.width(), h = from.height();
        for (int y = 0; y < h; ++y) {
            auto *out = reinterpret_cast<QRgb *>(to.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb p = reinterpret_cast<const QRgb *>(from.constScanLine(sy))[sx];
                    const double k = kernel[i + radius];
                    a += k * qAlpha(p);
                    r += k * qRed(p);
                    g += k * qGreen(p);
                    b += k * qBlue(p);
                }
                // Each channel is rounded; since the weights sum to 1, colour stays within alpha.
                out[x] = qRgba(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)), int(std::lround(a)));
            }
        }
        return to;
    };
    // The blur runs along the rows first, then along the columns of that result.
    return pass(pass(source, true), false);
}

} // namespace velmorant
