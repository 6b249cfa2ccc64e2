// What the controllers share: timed steps (retries, polls) on a replaceable
// clock, tasks nobody awaits, error toasts and the connection's state.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmorant {

// A one-shot call that has been armed; dropping it cancels the call if it has not run.
class PendingCall {
public:
    virtual ~PendingCall() = default;
};

// Arms one-shot calls on the event loop. Controllers take it as a parameter, so
// tests run their timed steps on a virtual clock instead of waiting.
class Timers {
public:
    virtual ~Timers() = default;
    // Runs `action` once, `delay` from now, unless the returned call is dropped
    // first. The action may drop its own call.
    virtual std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    // Qt's timers on the one event loop.
    static std::shared_ptr<Timers> eventLoop();
};

// Runs a task nobody awaits: it frees itself at its end, and its exception is
// printed with `what` instead of being lost.
void startDetached(QCoro::Task<void> task, QString what);

// The error toast (5 seconds) with a failure's message; nothing without one.
void showErrorToast(const std::optional<QString> &message);

// The connection is connecting or connected; false while no main controller exists.
bool isConnectingOrConnected();

} // namespace velmorant
