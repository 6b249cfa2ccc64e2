/*
 * Keeps a stack of toast labels above one wrapped child view, reached through a global pointer to
 * the most recently constructed layer. showToast creates a label and adds it to m_toasts, oldest
 * first. It attaches a timer from the current PollClock that ends the toast, then places the stack
 * again. endToast and withdraw remove labels early. placeToasts measures each toast newest first
 * and asks stackBottom for a bottom edge clear of visible kKeepClear widgets. It then lays the
 * stack out bottom-up and centred, with the newest toast lowest. The clock is shared by the whole
 * process and can be replaced through setClock.
 */
#include "toast_layer.h"

#include "core/theme/app_fonts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace velmorant {

namespace {

constexpr int kMargin = 24;
constexpr int kSpacing = 8;

QPointer<ToastLayer> &globalLayer()
{
    static QPointer<ToastLayer> layer;
    return layer;
}

PollClock *&clockInUse()
{
    // The layer never owns this clock; a clock passed to setClock must outlive its use.
    static PollClock *clock = &PollClock::system();
    return clock;
}

// A toast's timer goes with the toast, so a toast removed first never fires.
class ToastTimer : public QObject {
public:
    ToastTimer(QObject *toast, std::unique_ptr<PollTimer> timer) : QObject(toast), m_timer(std::move(timer)) {}

private:
    std::unique_ptr<PollTimer> m_timer;
};

} // namespace

void ToastLayer::setClock(PollClock *clock)
{
    // A null clock puts the system clock back.
    clockInUse() = clock ? clock : &PollClock::system();
}

ToastLayer::ToastLayer(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    globalLayer() = this;
}

ToastLayer::~ToastLayer()
{
    if (globalLayer() == this)
        globalLayer() = nullptr;
}

ToastLayer *ToastLayer::global()
{
    return globalLayer();
}

bool ToastLayer::showToast(const QString &text, int durationMs, const ToastStyle &style)
{
    ToastLayer *layer = globalLayer();
    if (!layer)
        return false;
    layer->addToast(text, durationMs, style);
    return true;
}

void ToastLayer::withdraw(const QString &topic)
{
    ToastLayer *layer = globalLayer();
    // An empty topic is ignored; otherwise it would match every toast made without a topic.
    if (!layer || topic.isEmpty())
        return;
    // toasts() returns a copy, so endToast can erase from m_toasts while this loop runs.
    for (QLabel *toast : layer->toasts())
        if (toast->property("topic").toString() == topic)
            layer->endToast(toast);
}

void ToastLayer::endToast(QLabel *toast)
{
    // Erasing first keeps the toast out of the placement done below.
    std::erase(m_toasts, toast);
    toast->hide(); // gone from the screen now, not when the loop next deletes
    toast->deleteLater();
    placeToasts();
}

void ToastLayer::keepClearChanged()
{
    if (ToastLayer *layer = globalLayer())
        layer->placeToasts();
}

std::vector<QLabel *> ToastLayer::toasts() const
{
    std::vector<QLabel *> shown;
    // Entries whose label has already been destroyed are skipped.
    for (const auto &toast : m_toasts)
        if (toast)
            shown.push_back(toast);
    return shown;
}

void ToastLayer::addToast(const QString &text, int durationMs, const ToastStyle &style)
{
    auto *toast = new QLabel(text, this);
    toast->setObjectName(QStringLiteral("Toast"));
    toast->setTextFormat(Qt::PlainText); // messages come from the service: never read as markup
    toast->setWordWrap(true);
    toast->setAlignment(Qt::AlignCenter);
    // This layer stands outside the themed root view: the theme's font is set here.
    toast->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s14()));
    // A toast tells; it never takes the input meant for the view beneath.
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setAttribute(Qt::WA_StyledBackground);
    if (style.direction)
        toast->setLayoutDirection(*style.direction);
    // Without a style colour, the card is dark grey at alpha 230.
    const QColor background = style.background.value_or(QColor(30, 30, 30, 230));
    // The alpha goes in as an integer; Qt style sheets read it on the 0-255 scale.
    toast->setStyleSheet(QStringLiteral("#Toast { background: rgba(%1, %2, %3, %4); color: white; border-radius: 8px;"
                                        " padding: 8px 14px; }")
                             .arg(background.red())
                             .arg(background.green())
                             .arg(background.blue())
                             .arg(background.alpha()));
    // Kept as a dynamic property, where withdraw compares it.
    toast->setProperty("topic", style.topic);
    m_toasts.emplace_back(toast);
    // The timer belongs to a ToastTimer that is a child of the toast, so deleting the toast also
    // deletes the timer.
    new ToastTimer(toast, clockInUse()->startTimer(durationMs, false, [this, toast] { endToast(toast); }));
    toast->show();
    placeToasts();
}

int ToastLayer::stackBottom(int stackWidth, int stackHeight) const
{
    // Normally the stack's bottom sits kMargin, 24 px, above the layer's bottom edge.
    const int usual = height() - kMargin;
    std::vector<QRect> clear;
    // The search is recursive, so marked widgets deep inside the child view count; positions are
    // mapped into this layer's coordinates.
    for (const QWidget *widget : findChildren<QWidget *>()) {
        if (widget->property(kKeepClear).toBool() && widget->isVisible())
            clear.push_back(QRect(widget->mapTo(this, QPoint(0, 0)), widget->size()));
    }
    // Up past each marked widget the stack would touch, lowest first.
    int bottom = usual;
    // Each collision moves the stack above that widget and checks again, because the new place may
    // hit another widget. On an 800 px layer, 60 px stack: usual 776; a marked widget from 700 to
    // 760 collides, so bottom becomes 692 and the stack at 632..692 is clear.
    for (bool moved = true; moved;) {
        moved = false;
        const QRect stack((width() - stackWidth) / 2, bottom - stackHeight, stackWidth, stackHeight);
        for (const QRect &area : clear) {
            if (stack.intersects(area)) {
                bottom = area.top() - kSpacing;
                moved = true;
                break;
            }
        }
        // When no place fits below the top margin, the toasts go back to the usual place, covering
        // the marked widgets.
        if (bottom - stackHeight < kMargin)
            return usual;
    }
    return bottom;
}

void ToastLayer::placeToasts()
{
    // Labels already deleted elsewhere are dropped before anything is measured.
    std::erase_if(m_toasts, [](const QPointer<QLabel> &toast) { return toast.isNull(); });
    // Bottom centre, the newest lowest, each above the view.
    const int maxWidth = qMax(0, width() - 2 * kMargin);
    std::vector<QSize> sizes;
    int stackWidth = 0;
    int stackHeight = 0;
    for (auto it = m_toasts.rbegin(); it != m_toasts.rend(); ++it) {
        QLabel *toast = *it;
        toast->setMaximumWidth(maxWidth);
        // As wide as the text on one line, wrapping only past the layer's width
        // (a wrapped label's own hint breaks short messages early).
        toast->setWordWrap(false);
        const int toastWidth = std::min(toast->sizeHint().width(), maxWidth);
        toast->setWordWrap(true);
        // A very long text is cut off at the layer's height.
        const int toastHeight = std::min(toast->heightForWidth(toastWidth), height());
        sizes.emplace_back(toastWidth, toastHeight);
        stackWidth = std::max(stackWidth, toastWidth);
        // Spacing is added only between toasts: heights 40 and 56 give a stack of 40 + 56 + 8 =
        // 104.
        stackHeight += toastHeight + (sizes.size() > 1 ? kSpacing : 0);
    }
    int bottom = stackBottom(stackWidth, stackHeight);
    auto size = sizes.begin();
    // sizes was filled in the same newest-first order, so each size pairs with its own toast.
    for (auto it = m_toasts.rbegin(); it != m_toasts.rend(); ++it, ++size) {
        bottom -= size->height();
        (*it)->setGeometry((width() - size->width()) / 2, bottom, size->width(), size->height());
        (*it)->raise();
        bottom -= kSpacing;
    }
}

void ToastLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new layer size changes both the widths available and the bottom edge, so the stack is
    // placed again.
    placeToasts();
}

} // namespace velmorant
