/*
 * Shows a modal loading mask and provides a layer that wraps one view and carries a toast theme.
 * LoadingOverlay turns an arc with a 16 ms timer that runs only between show and hide. It accepts
 * mouse and wheel events on itself, and while visible it installs an application-wide filter that
 * drops key, shortcut and input-method events for widgets of its own window. OverlaySupport
 * becomes the global instance when constructed. On construction and on every reparenting, it
 * copies the toast theme of the nearest enclosing OverlaySupport, or the defaults when there is
 * none.
 */
#include "overlay_support.h"

#include "ui/widgets/control_support.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velmorant {

namespace {

QPointer<OverlaySupport> &globalInstance()
{
    // The most recently constructed layer wins; the QPointer also goes null by itself once that
    // object's QObject part is destroyed.
    static QPointer<OverlaySupport> instance;
    return instance;
}

constexpr int kPanelSize = 84;
constexpr int kTurnStepMs = 16;

} // namespace

LoadingOverlay::LoadingOverlay(QWidget *parent) : QWidget(parent), m_turn(new QTimer(this))
{
    setObjectName(QStringLiteral("LoadingOverlay"));
    m_turn->setInterval(kTurnStepMs);
    connect(m_turn, &QTimer::timeout, this, [this] {
        // Six degrees per 16 ms tick gives 60 ticks, about 0.96 s, per full turn; the modulo keeps
        // the angle within 0..359.
        m_angle = (m_angle + 6) % 360;
        update();
    });
    // Starts hidden, so neither the timer nor the key filter is active until show() is called.
    hide();
}

LoadingOverlay::~LoadingOverlay()
{
    // Covers destruction while visible; if the filter was never installed, nothing happens.
    qApp->removeEventFilter(this);
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillInBands(painter, rect(), QColor(0, 0, 0, 128));
    // The panel is centred: a 400x760 overlay puts its top-left corner at (158, 338).
    const QRectF panel(QPointF(width() - kPanelSize, height() - kPanelSize) / 2, QSizeF(kPanelSize, kPanelSize));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRoundedRect(panel, 12, 12);
    // An inset of 22 on every side leaves a 40x40 ring in the middle of the 84 px panel.
    const QRectF ring = panel.adjusted(22, 22, -22, -22);
    painter.setPen(QPen(QColor(225, 225, 225), 5));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(91, 63, 200), 5, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and grow counter-clockwise, so negating m_angle
    // moves the 100-degree arc clockwise as the angle grows.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

void LoadingOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
    // The timer and the filter follow visibility, so a hidden overlay spends no ticks and blocks
    // no keys.
    qApp->installEventFilter(this);
}

void LoadingOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
    qApp->removeEventFilter(this);
}

// Taken here, so neither the controls below nor the view's own handlers see them.
void LoadingOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
void LoadingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
void LoadingOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}
void LoadingOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

bool LoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The focused control may sit under the mask: its keys go nowhere.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        break;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    // Returning true ends delivery, but only while visible and only for widgets in this overlay's
    // top-level window; keys for other windows still pass.
    return widget && isVisible() && widget->window() == window();
}

OverlaySupport *OverlaySupportTheme::of(const QWidget *context)
{
    // Starts with the context itself and climbs through parent widgets; qobject_cast needs a
    // non-const pointer, hence the const_cast.
    for (const QWidget *w = context; w; w = w->parentWidget())
        if (auto *layer = qobject_cast<OverlaySupport *>(const_cast<QWidget *>(w)))
            return layer;
    return nullptr;
}

std::optional<ToastThemeData> OverlaySupportTheme::toast(const QWidget *context)
{
    if (OverlaySupport *layer = of(context))
        return layer->toastTheme();
    return std::nullopt;
}

OverlaySupport::OverlaySupport(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    takeTheme();
    // A newly constructed layer replaces any earlier one as the global instance.
    globalInstance() = this;
}

OverlaySupport::~OverlaySupport()
{
    // Clears the pointer only when no later layer has taken over.
    if (globalInstance() == this)
        globalInstance() = nullptr;
}

OverlaySupport *OverlaySupport::global()
{
    return globalInstance();
}

bool OverlaySupport::event(QEvent *event)
{
    // A new parent may sit inside a different layer, so the theme is read again.
    if (event->type() == QEvent::ParentChange)
        takeTheme();
    return QWidget::event(event);
}

void OverlaySupport::takeTheme()
{
    // The search starts at the parent, not at this widget, so the layer never picks up its own
    // theme.
    const auto enclosing = OverlaySupportTheme::toast(parentWidget());
    m_theme = enclosing.value_or(ToastThemeData{});
}

} // namespace velmorant
