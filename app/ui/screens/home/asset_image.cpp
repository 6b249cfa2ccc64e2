/*
 * Draws the picture named by a key, scaled to the widget's fixed size and passed through the tint;
 * mouse events pass through to whatever lies beneath, and a new key or tint repaints.
 */
#include "ui/screens/home/asset_image.h"

#include "ui/widgets/control_support.h"

#include <QPainter>

namespace velmorant {

AssetImage::AssetImage(QString key, QSize size, QColor tint, QWidget *parent)
    : QWidget(parent), m_key(std::move(key)), m_tint(tint)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssetImage::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    update();
}

void AssetImage::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void AssetImage::paintEvent(QPaintEvent *)
{
    // An empty key draws nothing.
    if (m_key.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), assetPixmap(m_key, size(), m_tint));
}

} // namespace velmorant
