#pragma once

#include "data/datastores/app_service.h"

#include <memory>

namespace velmorant {

// The notification list's calls, over one shared AppService.
class NotificationRepository {
public:
    explicit NotificationRepository(std::shared_ptr<AppService> service) : m_service(std::move(service)) {}
    const std::shared_ptr<AppService> &service() const { return m_service; }

private:
    std::shared_ptr<AppService> m_service;
};

} // namespace velmorant
