// Small pieces the shared controls have in common: service text made safe to
// draw (colours, picture names, cuts), the shipped pictures, the theme's
// named colours and a rounded tap surface with its ripple.
#pragma once

#include "core/utils/text_cut.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace velmorant {

// A colour text from the service; one that does not parse draws transparent.
QColor serviceColor(const QString &text);

// The theme's thin vertical scroll bar (6 px, no arrow buttons), for style
// sheets; the handle in the given colour, for light and dark grounds.
QString thinScrollBarStyle(const QColor &handle = QColor(255, 255, 255, 90));

// The file of a shipped picture "assets/images/<name>.<extension>" when the
// name is a plain asset name ([A-Za-z0-9_-]{1,32}) and the file exists; else empty.
QString shippedPicture(const QString &name, const QString &extension);
// An SVG or raster asset key ("assets/images/menu.svg") drawn into a square
// pixmap; tinted when a colour is given. Null when the asset cannot be read.
QPixmap assetPixmap(const QString &key, QSize size, const QColor &tint = QColor());

// The page as drawn (only `area` of it when given), for a layer's blurred
// backdrop. The watcher, when set, sees the page first: the gallery checks
// what a backdrop shows as it checks what is on screen.
QPixmap backdropPicture(QWidget *page, const QRect &area = QRect());
std::function<void(QWidget *page)> &backdropWatcher();

// A Gaussian blur (two passes; edges repeat their last pixel); sigma 0 leaves it as it is.
QImage gaussianBlur(const QImage &image, double sigma);
// The neutral badge drawn where a picture name does not resolve.
void paintNeutralBadge(class QPainter &painter, const QRectF &box);

// A linear gradient from one point to another with the colours spread evenly.
QLinearGradient evenGradient(QPointF from, QPointF to, const QList<QColor> &colors);

// Paints a band of a few rows at a time, clipped to it. Qt's raster engine
// hands a fill of 96 spans or more (a gradient gives one a row, an antialiased
// shape a few) to a pool of as many threads as there are cores: a whole view's
// background started eight at the first paint. A band stays below that.
void paintInBands(class QPainter &painter, const QRect &area, const std::function<void()> &paint);
void fillInBands(class QPainter &painter, const QRect &rect, const QBrush &brush);

// The theme's named colours that the controls use.
namespace ThemeColors {
QColor card();
QColor hint();
QColor shadow();
QList<QColor> buttonGradient();
QColor enabledButton();
QColor disabledButton();
} // namespace ThemeColors

// The contrast ratio of two opaque colours by their relative luminance (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// `colour` lighter or darker, its hue and saturation kept, until its contrast
// with `ground` is at least `ratio`; as it is when it already reads. It moves
// the way that needs the smaller change (as far as black or white).
QColor withContrast(const QColor &colour, const QColor &ground, double ratio = 3.0);
// `over` with its alpha laid on the opaque `under`.
QColor composed(const QColor &over, const QColor &under);

// The wash a tap leaves over `outline`: a circle from the press point that
// grows and fades as `t` runs from 0 to 1 (over kRippleMs).
void paintRipple(class QPainter &painter, const QPainterPath &outline, QPointF centre, QSizeF box, double t);
constexpr int kRippleMs = 350;

// A transparent tappable area with rounded corners that shows a ripple from
// the press point inside them and runs its callback on a click, Space or Enter.
class RippleSurface : public QWidget {
    Q_OBJECT
public:
    struct Radii {
        double topLeft = 10, topRight = 10, bottomLeft = 10, bottomRight = 10;
    };

    explicit RippleSurface(QWidget *parent = nullptr);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setRadii(Radii radii);
    Radii radii() const { return m_radii; }
    bool rippleRunning() const { return m_ripple.state() == QAbstractAnimation::Running; }

protected:
    // The rounded outline of the surface (mirrored corners follow the layout direction).
    QPainterPath outline(const QRectF &box) const;
    // Drawn below the ripple.
    virtual void paintSurface(class QPainter &) {}
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tap();

    std::function<void()> m_onTap;
    Radii m_radii;
    QPointF m_rippleCentre;
    QVariantAnimation m_ripple;
};

} // namespace velmorant
