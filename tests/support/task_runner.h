/*
 * Lets synchronous test code run a QCoro task to its end. A detail::capture coroutine awaits the
 * task, stores its value or exception, sets a done flag and quits a nested event loop. runTask
 * starts capture, enters that loop only if the task has not already finished, and then rethrows or
 * returns.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace velmorant::testing {

namespace detail {

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done,
                          QEventLoop *loop)
{
    // The pointers lead to locals of runTask, which does not return before done is set.
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

// Runs a task on a nested event loop until it ends; returns its result or
// rethrows its exception (QCoro::waitFor would hang on one).
template <class T>
T runTask(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::capture(std::move(task), &error, &done, &loop);
        // A task that finished synchronously has already called quit, and exec clears that
        // request, so entering the loop would block.
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        detail::capture(std::move(task), &value, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        // With no error, the await's assignment ran, so value holds a result.
        return std::move(*value);
    }
}

} // namespace velmorant::testing
