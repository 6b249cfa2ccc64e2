/*
 * Publishes a window-control service bound to the top-level window of the registrar's view, looked
 * up again on each call. The view is held through a QPointer, so once it is destroyed the methods
 * do nothing or answer false or an empty size. Focus listeners are fed by an event filter on that
 * window, which ensureInitialized installs once.
 */
#include "window_control_plugin.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <map>

namespace velmorant::host {

namespace {

QSize toSize(const QSizeF &size)
{
    // Sizes are rounded to the nearest pixel: 799.5 by 600.4 becomes 800 by 600.
    return QSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
}

// Acts on the top-level window that holds the engine view.
class WindowControl : public QObject, public embedder::WindowControlService {
public:
    explicit WindowControl(QWidget *view) : m_view(view) {}

    void ensureInitialized() override
    {
        // The flag keeps repeated calls, such as one per addFocusListener, from installing the
        // filter twice.
        if (QWidget *w = window(); w && !m_filtering) {
            w->installEventFilter(this);
            m_filtering = true;
        }
    }
    void setMaximizable(bool maximizable) override { setFlag(Qt::WindowMaximizeButtonHint, maximizable); }
    void setMinimizable(bool minimizable) override { setFlag(Qt::WindowMinimizeButtonHint, minimizable); }
    void setSize(const QSizeF &size) override
    {
        if (QWidget *w = window())
            w->resize(toSize(size));
    }
    void setMinimumSize(const QSizeF &size) override
    {
        if (QWidget *w = window())
            w->setMinimumSize(toSize(size));
    }
    void setMaximumSize(const QSizeF &size) override
    {
        if (QWidget *w = window())
            w->setMaximumSize(toSize(size));
    }
    void center() override
    {
        QWidget *w = window();
        if (!w)
            return;
        // A window not yet on a screen is centred on the primary one; with neither, nothing moves.
        QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        QRect frame = w->frameGeometry();
        // The frame, title bar included, is centred in the screen's available area rather than its
        // full geometry.
        frame.moveCenter(area.center());
        w->move(frame.topLeft());
    }
    void setSkipTaskbar(bool skip) override { setFlag(Qt::Tool, skip); }
    void show() override
    {
        if (QWidget *w = window()) {
            w->show();
            w->raise();
        }
    }
    void hide() override
    {
        if (QWidget *w = window())
            w->hide();
    }
    void focus() override
    {
        if (QWidget *w = window())
            w->activateWindow();
    }
    bool isFocused() const override { return m_view && m_view->window()->isActiveWindow(); }
    bool isVisible() const override { return m_view && m_view->window()->isVisible(); }
    QSizeF size() const override { return m_view ? QSizeF(m_view->window()->size()) : QSizeF(); }
    int addFocusListener(std::function<void(bool)> listener) override
    {
        // Adding a listener installs the filter itself, so callers need not call ensureInitialized
        // first.
        ensureInitialized();
        return m_listeners.add(std::move(listener));
    }
    void removeFocusListener(int id) override { m_listeners.remove(id); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            // Listeners get true when the window becomes active and false when it loses
            // activation.
            m_listeners.tell(event->type() == QEvent::WindowActivate);
        }
        // The event is not consumed: the base filter answers false, so the window still handles
        // it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window() const { return m_view ? m_view->window() : nullptr; }
    void setFlag(Qt::WindowType flag, bool on)
    {
        QWidget *w = window();
        if (!w)
            return;
        Qt::WindowFlags flags = w->windowFlags();
        // Without CustomizeWindowHint the platform's default buttons apply whatever the hints say,
        // so clearing one hint alone would change nothing.
        if (!flags.testFlag(Qt::CustomizeWindowHint)) // spell out the default buttons before removing one
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                     | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
        flags.setFlag(flag, on);
        // An unchanged set returns here, avoiding the hide and reshow that setWindowFlags brings.
        if (flags == w->windowFlags())
            return;
        const bool wasVisible = w->isVisible();
        w->setWindowFlags(flags); // changing flags hides a shown window
        if (wasVisible)
            w->show();
    }

    QPointer<QWidget> m_view;
    bool m_filtering = false;
    embedder::ListenerList<bool> m_listeners;
};

} // namespace

void WindowControlPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<WindowControl>(registrar->view()));
}

} // namespace velmorant::host
