// Time stamps for the benchmarks, off unless the environment asks: the first
// exposure of a window, the first painted frame of the content (the widget
// named by $VELMORANT_START_MARKS and everything inside it) and, with
// $VELMORANT_TIMER_MARKS set, every timer that fires. Each is a line of
// CLOCK_MONOTONIC nanoseconds on standard error, so a parent can set it
// against its own clock.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>

namespace velmorant::host {

class StartMarks : public QObject {
public:
    using Output = std::function<void(const QByteArray &line)>;

    StartMarks(QString content, bool timers, Output output, QObject *parent = nullptr)
        : QObject(parent), m_content(std::move(content)), m_timers(timers), m_output(std::move(output))
    {
    }

    static long long now()
    {
        timespec stamp{};
        clock_gettime(CLOCK_MONOTONIC, &stamp);
        return static_cast<long long>(stamp.tv_sec) * 1'000'000'000LL + stamp.tv_nsec;
    }

    // Watches the whole application when either variable is set; else answers null.
    static StartMarks *install(QCoreApplication &application)
    {
        const QString content = qEnvironmentVariable("VELMORANT_START_MARKS");
        const bool timers = qEnvironmentVariableIsSet("VELMORANT_TIMER_MARKS");
        if (content.isEmpty() && !timers)
            return nullptr;
        auto *marks = new StartMarks(
            content, timers,
            [](const QByteArray &line) {
                std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
                std::fflush(stderr);
            },
            &application);
        application.installEventFilter(marks);
        return marks;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            if (!m_exposed && watched->isWindowType() && static_cast<QWindow *>(watched)->isExposed()) {
                m_exposed = true;
                mark("start-mark mapped");
            }
            break;
        case QEvent::Paint:
            if (!m_painted && watched->isWidgetType() && insideContent(static_cast<QWidget *>(watched))) {
                m_painted = true;
                // The frame reaches the screen after the paint events of this round.
                QTimer::singleShot(0, this, [this] { mark("start-mark content"); });
            }
            break;
        case QEvent::Timer:
            if (m_timers) {
                const QObject *parent = watched->parent();
                const auto *timer = qobject_cast<const QTimer *>(watched);
                mark(QByteArray("timer-mark"), QByteArray(watched->metaObject()->className()) + '/'
                                                   + watched->objectName().toUtf8() + ' '
                                                   + (parent ? parent->metaObject()->className() : "-") + ' '
                                                   + QByteArray::number(timer ? timer->interval() : -1));
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void mark(const QByteArray &name, const QByteArray &detail = {})
    {
        m_output(name + ' ' + QByteArray::number(now()) + (detail.isEmpty() ? "" : " " + detail) + '\n');
    }

    bool insideContent(const QWidget *widget) const
    {
        if (m_content.isEmpty())
            return false;
        for (; widget; widget = widget->parentWidget()) {
            if (widget->objectName() == m_content)
                return true;
        }
        return false;
    }

    QString m_content;
    bool m_timers;
    Output m_output;
    bool m_exposed = false;
    bool m_painted = false;
};

} // namespace velmorant::host
