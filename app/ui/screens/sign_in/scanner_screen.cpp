/*
 * Draws a scanner page without a camera: paintEvent fills a dark area, shades all but a rounded
 * square cut-out and draws four corner marks, while the buttons and labels sit on top. cutOut is
 * the one source of that square, used by both paintEvent and updateView, which places the
 * camera-unavailable label inside it. resizeEvent requests an update, so the label and the frame
 * move together. The flashlight only redraws; the close button pops the route.
 */
#include "ui/screens/sign_in/scanner_screen.h"

#include "ui/app_state.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "ui/widgets/control_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The page background, the shade over everything outside the cut-out, and the corner marks'
// colour.
const QColor kCameraArea(0x12, 0x12, 0x16);
const QColor kMask(0, 0, 0, 0x80);
const QColor kCorner(Qt::white);

// A small grey circle with a drawn icon.
class DrawnIconButton : public RippleSurface {
public:
    enum class Icon { Flashlight, Close };
    // A 44-pixel square with radius 22 on every corner, so the surface is round.
    DrawnIconButton(Icon icon, std::function<void()> onTap, QWidget *parent) : RippleSurface(parent), m_icon(icon)
    {
        setFixedSize(44, 44);
        setRadii({22, 22, 22, 22});
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintSurface(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x75, 0x75, 0x75, 0xCC));
        // Inset by one pixel so the antialiased edge stays inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QPointF c = QRectF(rect()).center();
        // The close icon: two 14-pixel diagonals crossing at the centre.
        if (m_icon == Icon::Close) {
            painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(c + QPointF(-7, -7), c + QPointF(7, 7));
            painter.drawLine(c + QPointF(-7, 7), c + QPointF(7, -7));
            return;
        }
        // A torch: head, body and a switch.
        painter.setBrush(Qt::white);
        QPolygonF head;
        // A trapezoid 14 wide at the top narrowing to 8, then an 8 by 14 body below it and a grey
        // dot on the body as the switch.
        head << c + QPointF(-7, -11) << c + QPointF(7, -11) << c + QPointF(4, -3) << c + QPointF(-4, -3);
        painter.drawPolygon(head);
        painter.drawRoundedRect(QRectF(c + QPointF(-4, -2), QSizeF(8, 14)), 1.5, 1.5);
        painter.setBrush(QColor(0x75, 0x75, 0x75));
        painter.drawEllipse(c + QPointF(0, 3), 1.6, 1.6);
    }

private:
    Icon m_icon;
};

// The QR-code icon above the label.
class QrIcon : public QWidget {
public:
    // A 36-pixel square showing the asset tinted white.
    explicit QrIcon(QWidget *parent) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(rect(), assetPixmap(QStringLiteral("assets/images/qr_code.svg"), size(), Qt::white));
    }
};

} // namespace

ScannerScreen::ScannerScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("ScannerScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);

    auto *top = new QHBoxLayout;
    // The flashlight has nothing to switch on the desktop: the page only redraws.
    auto *flashlight = new DrawnIconButton(
        DrawnIconButton::Icon::Flashlight, [this] { requestUpdate(); }, this);
    flashlight->setObjectName(QStringLiteral("flashlightButton"));
    auto *close = new DrawnIconButton(
        DrawnIconButton::Icon::Close, [] { AppState::navigatorKey().pop(); }, this);
    close->setObjectName(QStringLiteral("closeButton"));
    top->addWidget(flashlight);
    top->addStretch(1);
    top->addWidget(close);
    column->addLayout(top);

    column->addWidget(new QrIcon(this), 0, Qt::AlignHCenter);
    m_scanText = new QLabel(this);
    m_scanText->setObjectName(QStringLiteral("scanText"));
    m_scanText->setTextFormat(Qt::PlainText);
    m_scanText->setAlignment(Qt::AlignCenter);
    m_scanText->setWordWrap(true);
    column->addWidget(m_scanText);
    column->addStretch(1);

    // Inside the frame, since that is where a camera picture would be.
    m_unavailable = new QLabel(this);
    m_unavailable->setObjectName(QStringLiteral("cameraUnavailable"));
    m_unavailable->setTextFormat(Qt::PlainText);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setWordWrap(true);
    requestUpdate();
}

QRect ScannerScreen::cutOut() const
{
    // The side is kCutOut unless the page is less than 20 px larger in either direction. Example:
    // a 400 by 250 page gives min(300, 380, 230) = 230 at (85, 10).
    const int side = std::min({kCutOut, width() - 20, height() - 20});
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

void ScannerScreen::updateView()
{
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_scanText->setText(Localization::tr(QStringLiteral("scanQr")));
    m_scanText->setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(16), 600));
    m_scanText->setPalette(white);
    m_unavailable->setText(Localization::tr(QStringLiteral("cameraUnavailable")));
    m_unavailable->setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(14)));
    m_unavailable->setPalette(white);
    // Inset 24 on each side: a 300 square leaves a 252 square for the text.
    const QRect frame = cutOut().adjusted(24, 24, -24, -24);
    m_unavailable->setGeometry(frame);
    // Repaints, since the cut-out may have moved with the size.
    update();
}

void ScannerScreen::resizeEvent(QResizeEvent *event)
{
    AppScreen::resizeEvent(event);
    requestUpdate(); // the line inside the frame follows the frame
}

void ScannerScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kCameraArea);
    const QRectF hole = cutOut();
    QPainterPath mask;
    mask.addRect(QRectF(rect()));
    QPainterPath window;
    window.addRoundedRect(hole, kCornerRadius, kCornerRadius);
    // The rounded window is subtracted from the full rectangle, so only the outside is shaded.
    painter.fillPath(mask.subtracted(window), kMask);

    // The corner marks, each running half the side from its corner along both edges.
    const double arm = std::min<double>(kCornerLength, hole.width() / 2.0);
    const double r = kCornerRadius;
    painter.setPen(QPen(kCorner, 6, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // Corners 0 to 3 run top-left, top-right, bottom-right, bottom-left; sx and sy turn each mark
    // inward from its corner.
    for (const int corner : {0, 1, 2, 3}) {
        const bool right = corner == 1 || corner == 2;
        const bool bottom = corner >= 2;
        const double x = right ? hole.right() : hole.left();
        const double y = bottom ? hole.bottom() : hole.top();
        const double sx = right ? -1 : 1;
        const double sy = bottom ? -1 : 1;
        QPainterPath mark;
        // From the arm's end along the vertical edge, a curve through the corner point, then along
        // the horizontal edge to the arm's end.
        mark.moveTo(x, y + sy * arm);
        mark.lineTo(x, y + sy * r);
        mark.quadTo(x, y, x + sx * r, y);
        mark.lineTo(x + sx * arm, y);
        painter.drawPath(mark);
    }
}

} // namespace velmorant
