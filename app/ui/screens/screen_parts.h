// Pieces the route screens share: the page frame with a back button, a
// transparent scrolling column and a round tappable picture.
#pragma once

#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"

#include <QColor>
#include <QString>

class QPainter;
class QScrollArea;

namespace velmorant {

// Fills `screen` with a page frame titled by the translation of `titleKey`,
// with a back button and the given body (and app-bar action).
AppScaffold *backPage(QWidget *screen, const QString &titleKey, QWidget *body, QWidget *action = nullptr);

// A frameless vertical scroll area over the page's own background.
QScrollArea *transparentScroll(QWidget *content, const QString &name);

// A round tappable area with an SVG asset drawn in its middle.
class RoundIconButton : public RippleSurface {
    Q_OBJECT
public:
    RoundIconButton(QString assetKey, int side, int iconSide, std::function<void()> onTap, QColor tint = QColor(),
                    QWidget *parent = nullptr);

protected:
    void paintSurface(QPainter &painter) override;

private:
    QString m_asset;
    int m_iconSide;
    QColor m_tint;
};

// A filled circle, plain or with a white check mark or minus sign; it takes no clicks.
class CircleBadge : public QWidget {
    Q_OBJECT
public:
    enum class Mark { None, Check, Minus };
    CircleBadge(QColor fill, Mark mark, int side, QWidget *parent = nullptr);
    QColor color() const { return m_fill; }
    Mark mark() const { return m_mark; }
    // The badge in `box`, for lists that draw their own rows.
    static void paint(QPainter &painter, const QRectF &box, const QColor &fill, Mark mark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    Mark m_mark;
};

} // namespace velmorant
