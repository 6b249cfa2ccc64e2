#include "core/utils/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velmorant {

namespace {

// Lives inside the watched widget, so it goes with it.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget *watched, std::function<void()> action, int latestMs)
        : QObject(watched), m_watched(watched), m_action(std::move(action))
    {
        // Every widget's events pass here, those made after this call too.
        QCoreApplication::instance()->installEventFilter(this);
        m_latest.setSingleShot(true);
        connect(&m_latest, &QTimer::timeout, this, &FirstPaintWatch::fire);
        m_latest.start(latestMs);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType() && m_watched) {
            auto *widget = static_cast<QWidget *>(object);
            if (widget == m_watched || m_watched->isAncestorOf(widget))
                fire();
        }
        return false;
    }

private:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        QCoreApplication::instance()->removeEventFilter(this);
        m_latest.stop();
        // Queued: the paint in progress is flushed to the window before the
        // action; queued twice, so what else waited for this paint goes first.
        QTimer::singleShot(0, this, [this] {
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> action = std::move(m_action);
                deleteLater();
                action();
            });
        });
    }

    QPointer<QWidget> m_watched;
    std::function<void()> m_action;
    QTimer m_latest;
    bool m_fired = false;
};

} // namespace

void runAfterFirstPaint(QWidget *watched, std::function<void()> action, int latestMs)
{
    if (!watched || !action)
        return;
    new FirstPaintWatch(watched, std::move(action), latestMs);
}

} // namespace velmorant
