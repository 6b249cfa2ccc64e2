// The rounded refresh symbol that turns while loading; a tap refreshes the dashboard.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace velmorant {

class RefreshRotatableIcon : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool loading = false;
        QColor color = Qt::white;
        std::optional<int> padding; // on each side; else 5 width units
        bool tappable = true;
    };
    explicit RefreshRotatableIcon(Options options, QWidget *parent = nullptr);

    void setLoading(bool loading);
    bool loading() const { return m_options.loading; }
    // The turn runs only while the icon is loading and shown.
    bool turning() const { return m_turn.state() == QAbstractAnimation::Running; }
    double angle() const;

    static constexpr int kTurnMs = 2000;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followState();

    Options m_options;
    QVariantAnimation m_turn;
};

} // namespace velmorant
