/*
 * Keeps the messenger and view the host attaches in file-level globals, and turns the messenger's
 * callback-style method calls into awaitable tasks. messenger() throws PlatformException until
 * attach has run, and invokeMethod fails the same way because it goes through messenger().
 */
#include "core/plugin_port/platform.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

namespace velmorant {

namespace {

embedder::Messenger *g_messenger = nullptr;
// A QPointer, so view() yields null once the widget is destroyed, even while the messenger is
// still attached.
QPointer<QWidget> g_view;

} // namespace

void Platform::attach(embedder::Messenger *messenger, QWidget *view)
{
    g_messenger = messenger;
    g_view = view;
}

void Platform::detach()
{
    g_messenger = nullptr;
    g_view = nullptr;
}

bool Platform::isAttached()
{
    return g_messenger != nullptr;
}

embedder::Messenger *Platform::messenger()
{
    if (!g_messenger)
        throw PlatformException("the library is not attached to an engine");
    return g_messenger;
}

QWidget *Platform::view()
{
    return g_view.data();
}

QCoro::Task<embedder::MethodReply> Platform::invokeMethod(QString channel, QString method, QVariant arguments)
{
    // Shared, so the reply callback keeps the promise alive after this frame suspends on the
    // future.
    auto promise = std::make_shared<QPromise<embedder::MethodReply>>();
    QFuture<embedder::MethodReply> future = promise->future();
    promise->start();
    messenger()->invokeMethod(channel, embedder::MethodCall{method, arguments},
                              [promise](const embedder::MethodReply &reply) {
                                  promise->addResult(reply);
                                  promise->finish();
                              });
    co_return co_await future;
}

} // namespace velmorant
