// The dashboard read a few servers at a time, so that a large one is read
// over several turns of the loop instead of in one.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"

#include <functional>
#include <memory>
#include <string>

namespace velmorant {

// Data::fromJson a few servers per call: the same record, the same failures
// and the same process-wide values set, the servers first as there.
class DashboardReader {
public:
    DashboardReader(json::Json dashboard, std::function<void(const std::string &)> onGetToken);
    ~DashboardReader();
    DashboardReader(const DashboardReader &) = delete;
    DashboardReader &operator=(const DashboardReader &) = delete;

    // Reads up to `servers` more servers (the rest of the dashboard counts as
    // one); true once the whole record is read. Throws as Data::fromJson does.
    bool step(std::size_t servers);
    // The record, once step gave true.
    Data take();
    // The document read from, given up (after the record, or after a failure)
    // to be freed in slices: it holds every value of the reply.
    json::Json takeSource();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmorant
