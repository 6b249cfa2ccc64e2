// Small pieces the route screens share: shown times, outside links, and
// emptying a layout that a screen fills again on each update.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLayout;
class QScrollArea;
class QWidget;

namespace velmorant {

// A service time (ISO 8601) as the interface language writes it, with or
// without the clock. A time that names its zone is shown in local time, one
// without a zone as written; a missing or unreadable time shows nothing.
QString shownServiceTime(const std::optional<std::string> &text, bool withClock);

// Deletes every item of the layout, widgets included.
void clearLayout(QLayout *layout);

// A plain label for screen texts in the app's font (never read as markup).
QLabel *screenText(const QString &text, double size, int weight, const QColor &color, QWidget *parent = nullptr);

// One line of text, cut with an ellipsis where the room ends; it asks for no width.
class ElidedLine : public QLabel {
public:
    explicit ElidedLine(QWidget *parent = nullptr) : QLabel(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
QLabel *screenLine(const QString &text, double size, int weight, const QColor &color, QWidget *parent = nullptr);
QLabel *styledText(QLabel *label, const QString &text, double size, int weight, const QColor &color);

// A line one pixel high in the theme's divider colour.
QWidget *screenDivider(QWidget *parent = nullptr);

// A plain text that runs its action when clicked.
class TapLabel : public QLabel {
public:
    TapLabel(const QString &text, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// A transparent vertical scroll area with the theme's thin bar, shown while
// there is something to scroll (it never fades, so it stays in view then).
QScrollArea *screenScrollArea(QWidget *content, QWidget *parent = nullptr);

// The screen's text as stored: an optional service text, empty when absent.
inline QString orEmpty(const std::optional<std::string> &text)
{
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace velmorant

namespace velmorant {

// A turning arc, the screens' busy indicator; it turns only while shown.
class DialogHost;

// Turns only while the user can see it: not in a hidden window, nor under a
// dialog, sheet or popup that waits for the user.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followLayers();
    void updateTurning();

    class QTimer *m_turn;
    QPointer<DialogHost> m_layers;
    int m_angle = 0;
};

} // namespace velmorant

#include <QMargins>

namespace velmorant {

class AppScaffold;

// The page frame of a route screen, filling `screen`: title (none when empty),
// body, back arrow, an app-bar action and the body padding.
AppScaffold *screenScaffold(QWidget *screen, const QString &title, QWidget *body, bool back, QWidget *action = nullptr,
                            std::optional<QMargins> padding = std::nullopt);

} // namespace velmorant
