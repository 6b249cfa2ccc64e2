// A clock that moves only when a test says so, for controllers' timed steps.
#pragma once

#include "logic/controller_support.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace velmorant::testing {

class VirtualTimers : public Timers {
public:
    std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        auto cancelled = std::make_shared<bool>(false);
        m_entries.push_back({m_now + delay, m_sequence++, std::move(action), cancelled});
        return std::make_unique<Handle>(cancelled);
    }

    // Moves the clock on, running every call that falls due on the way, in
    // order of time, then of arming. Calls armed meanwhile run too when due.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        for (;;) {
            std::erase_if(m_entries, [](const Entry &entry) { return *entry.cancelled; });
            const auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_entries.end() || next->due > until)
                break;
            Entry entry = std::move(*next);
            m_entries.erase(next);
            m_now = entry.due;
            entry.action();
        }
        m_now = until;
    }

    // Calls armed and neither run nor cancelled.
    int pending() const
    {
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                              [](const Entry &entry) { return !*entry.cancelled; }));
    }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Entry {
        std::chrono::milliseconds due;
        int sequence;
        std::function<void()> action;
        std::shared_ptr<bool> cancelled;
    };
    class Handle : public PendingCall {
    public:
        explicit Handle(std::shared_ptr<bool> cancelled) : m_cancelled(std::move(cancelled)) {}
        ~Handle() override { *m_cancelled = true; }

    private:
        std::shared_ptr<bool> m_cancelled;
    };

    std::chrono::milliseconds m_now{0};
    int m_sequence = 0;
    std::vector<Entry> m_entries;
};

} // namespace velmorant::testing
