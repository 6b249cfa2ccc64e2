#pragma once

#include "data/repository/app_respository.h"

namespace velmorant {

// The traffic-report poller. So far it keeps the unreported totals across an
// Xray connection; the poll (the engine's counters and the report) is not
// built yet.
class TrafficSender {
public:
    explicit TrafficSender(AppRepository appRepository) : repository(std::move(appRepository)) {}
    AppRepository repository;

    double usageUp = 0; // bytes not yet reported
    double usageDown = 0;
    bool polling = false;

    // Loads the stored totals; a running poll is left alone unless reports are asked for.
    void start();
    // Stores the totals and ends the poll.
    void stop();
};

} // namespace velmorant
