#include "overlay_support.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace velmorant {

namespace {

QPointer<OverlaySupport> &globalInstance()
{
    static QPointer<OverlaySupport> instance;
    return instance;
}

} // namespace

OverlaySupport *OverlaySupportTheme::of(const QWidget *context)
{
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
    globalInstance() = this;
}

OverlaySupport::~OverlaySupport()
{
    if (globalInstance() == this)
        globalInstance() = nullptr;
}

OverlaySupport *OverlaySupport::global()
{
    return globalInstance();
}

bool OverlaySupport::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        takeTheme();
    return QWidget::event(event);
}

void OverlaySupport::takeTheme()
{
    const auto enclosing = OverlaySupportTheme::toast(parentWidget());
    m_theme = enclosing.value_or(ToastThemeData{});
}

} // namespace velmorant
