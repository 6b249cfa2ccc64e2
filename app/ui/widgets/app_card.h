// Cards: a rounded box of the theme's card colour, and a tappable area with a ripple.
#pragma once

#include "ui/widgets/control_support.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

namespace velmorant {

class AppCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QMargins> padding;
        std::optional<int> height;
        std::optional<int> width;
        std::optional<int> maxHeight;
        std::optional<QColor> color;
    };
    AppCard(QWidget *child, Options options, QWidget *parent = nullptr);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
};

class AppCardRipple : public RippleSurface {
    Q_OBJECT
public:
    AppCardRipple(QWidget *child, std::function<void()> onTap, Radii radii = {}, QWidget *parent = nullptr);
};

} // namespace velmorant
