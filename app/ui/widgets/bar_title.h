#pragma once

#include <QLabel>

namespace velmorant {

// The app bar's title: one line that never widens the page. A title longer
// than its room is drawn smaller, down to 60 % of its font, then cut with an
// ellipsis.
class BarTitle : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QFont fittedFont READ fittedFont)
public:
    explicit BarTitle(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The font the text is drawn with at the current width.
    QFont fittedFont() const;
    static constexpr double kSmallest = 0.6;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velmorant
