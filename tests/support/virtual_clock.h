// A clock for the periodic work that moves only when the test says so.
#pragma once

#include "core/utils/poll_clock.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace velmorant::testing {

class VirtualClock : public PollClock {
public:
    QDateTime now() const override
    {
        ++m_localReads;
        return m_start.addMSecs(m_elapsed);
    }
    qint64 nowMs() const override { return m_start.toMSecsSinceEpoch() + m_elapsed; }
    // How often the time was read as a local time (now()), which the system
    // clock does through the time zone.
    int localReads() const { return m_localReads; }
    // Puts the clock at `at`; timers keep their time left.
    void setNow(const QDateTime &at) { m_start = at.addMSecs(-m_elapsed); }

    std::unique_ptr<PollTimer> startTimer(int intervalMs, bool repeat, std::function<void()> onTimeout) override
    {
        auto entry = std::make_shared<Entry>(Entry{m_elapsed + intervalMs, intervalMs, repeat, std::move(onTimeout)});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    void advance(std::chrono::milliseconds by) { advance(static_cast<qint64>(by.count())); }
    // Moves the time on, firing every timer that falls due on the way, in order.
    void advance(qint64 ms)
    {
        const qint64 target = m_elapsed + ms;
        for (;;) {
            std::erase_if(m_entries, [](const auto &entry) { return !entry->active; });
            const auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                               [](const auto &a, const auto &b) { return a->due < b->due; });
            if (next == m_entries.end() || (*next)->due > target)
                break;
            const std::shared_ptr<Entry> entry = *next;
            m_elapsed = entry->due;
            if (entry->repeat)
                entry->due += entry->interval;
            else
                entry->active = false;
            const auto callback = entry->onTimeout; // the callback may cancel its own timer
            callback();
        }
        m_elapsed = target;
    }

    int activeTimers() const
    {
        return static_cast<int>(
            std::count_if(m_entries.begin(), m_entries.end(), [](const auto &entry) { return entry->active; }));
    }

private:
    struct Entry {
        qint64 due;
        int interval;
        bool repeat;
        std::function<void()> onTimeout;
        bool active = true;
    };
    struct Handle : PollTimer {
        explicit Handle(std::shared_ptr<Entry> timerEntry) : entry(std::move(timerEntry)) {}
        ~Handle() override { entry->active = false; }
        std::shared_ptr<Entry> entry;
    };

    QDateTime m_start{QDate(2026, 3, 1), QTime(12, 0)};
    qint64 m_elapsed = 0;
    mutable int m_localReads = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace velmorant::testing
