#include "logic/controller_support.h"

#include "core/dependency_container.h"
#include "core/utils/app_print.h"
#include "logic/main_controller.h"
#include "ui/widgets/toast_layer.h"

#include <QPointer>
#include <QTimer>

namespace velmorant {

namespace {

class QtPendingCall : public PendingCall {
public:
    QtPendingCall(std::chrono::milliseconds delay, std::function<void()> action) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(action));
        m_timer->start(delay);
    }
    ~QtPendingCall() override
    {
        if (!m_timer)
            return;
        m_timer->stop();
        // The action may be dropping its own call while the timer is still emitting.
        m_timer->deleteLater();
    }

private:
    QPointer<QTimer> m_timer;
};

class EventLoopTimers : public Timers {
public:
    std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        return std::make_unique<QtPendingCall>(delay, std::move(action));
    }
};

QCoro::Task<void> printFailure(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        appPrint(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

std::shared_ptr<Timers> Timers::eventLoop()
{
    static const auto timers = std::make_shared<EventLoopTimers>();
    return timers;
}

void startDetached(QCoro::Task<void> task, QString what)
{
    printFailure(std::move(task), std::move(what));
}

void showErrorToast(const std::optional<QString> &message)
{
    constexpr int kErrorToastMs = 5000;
    if (message && !message->isEmpty())
        ToastLayer::showToast(*message, kErrorToastMs);
}

bool isConnectingOrConnected()
{
    if (!DependencyContainer::isRegistered<MainController>())
        return false;
    const ReqStatus status = DependencyContainer::find<MainController>().vpnStatus;
    return status == ReqStatus::LOADING || status == ReqStatus::SUCCESS;
}

} // namespace velmorant
