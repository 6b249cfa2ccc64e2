#pragma once

#include "data/repository/app_respository.h"

namespace velmorant {

// The traffic-report poller.
class TrafficSender {
public:
    explicit TrafficSender(AppRepository appRepository) : repository(std::move(appRepository)) {}
    AppRepository repository;
};

} // namespace velmorant
