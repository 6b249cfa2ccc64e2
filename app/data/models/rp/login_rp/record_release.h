// Dashboard records that were replaced, freed a few servers at a time: the
// thousands of servers of a large dashboard, each with its engine
// configuration, take longer than a frame to free at once.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace velmorant {

class RecordRelease {
public:
    // Servers freed per call, between looks at the clock.
    static constexpr std::size_t serversPerStep = 64;

    // The record's server lists wait; the rest of it, small, goes now.
    void add(LoginRp &&reply);
    void add(std::optional<LoginRp> &&reply);
    void add(Protocols &&group);
    void add(std::optional<Protocols> &&group);

    // Frees up to `servers` more servers; true once nothing waits. A list
    // that another record still holds is only let go: its servers stay with
    // that record.
    bool step(std::size_t servers);
    bool empty() const { return m_lists.empty(); }

private:
    std::vector<SharedOptional<std::vector<VpnService>>> m_lists;
};

} // namespace velmorant
