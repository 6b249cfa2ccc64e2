#include "overlay_support.h"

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

OverlaySupport::OverlaySupport(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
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

} // namespace velmorant
