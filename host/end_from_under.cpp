#include "end_from_under.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace velmorant::host {

namespace {

// Plain values: nothing here is destroyed by the exit handlers.
std::atomic<EndFromUnder *> armed{nullptr};
std::atomic<QtMessageHandler> passOn{nullptr};
bool exitHandled = false;

void atExit()
{
    if (EndFromUnder *end = armed.load())
        end->endOnce();
}

bool onLoopThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Qt says why it ends the process just before it does so (for the X server:
// "The X11 connection broke ..." and then exit(1)); the connection itself
// tells whether it is gone, not the words.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler next = passOn.load())
        next(type, context, message);
    if ((type != QtWarningMsg && type != QtCriticalMsg) || !onLoopThread())
        return;
    EndFromUnder *end = armed.load();
    if (!end || !EndFromUnder::displayLost())
        return;
    end->endOnce();
    std::fflush(nullptr);
    std::exit(0);
}

} // namespace

EndFromUnder::EndFromUnder(std::function<void()> end) : m_end(std::move(end))
{
    armed = this;
    passOn = qInstallMessageHandler(onMessage);
    if (!std::exchange(exitHandled, true))
        std::atexit(atExit);
}

EndFromUnder::~EndFromUnder()
{
    armed = nullptr;
    qInstallMessageHandler(passOn.exchange(nullptr));
}

void EndFromUnder::endOnce()
{
    if (!m_ended.exchange(true) && m_end)
        m_end();
}

bool EndFromUnder::displayLost()
{
#if QT_CONFIG(xcb)
    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (const auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
#endif
    return false;
}

} // namespace velmorant::host
