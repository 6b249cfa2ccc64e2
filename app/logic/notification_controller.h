#pragma once

#include "data/repository/notification_repository.h"

namespace velmorant {

// The notification-list controller.
class NotificationController {
public:
    explicit NotificationController(NotificationRepository notificationRepository)
        : repository(std::move(notificationRepository))
    {
    }
    NotificationRepository repository;
};

} // namespace velmorant
