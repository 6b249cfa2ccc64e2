/*
 * Declares a repository over one shared AppService that offers the notification list fetch and the
 * mark-as-read call. Each returns a task that reports through the failure, loading and success
 * callbacks.
 */
#pragma once

#include "data/datastores/app_service.h"
#include "data/repository/repository_callbacks.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmorant {

// The notification list's calls, over one shared AppService; callbacks as in
// AppRepository.
class NotificationRepository {
public:
    explicit NotificationRepository(std::shared_ptr<AppService> service) : m_service(std::move(service)) {}
    const std::shared_ptr<AppService> &service() const { return m_service; }

    QCoro::Task<void> getNotification(OnFailure onFailure, OnLoading onLoading, OnSuccess<NotificationListRp> onSuccess);
    QCoro::Task<void> markNotificationAsRead(QString notificationId, OnFailure onFailure, OnLoading onLoading,
                                             OnSuccess<JustMessageRp> onSuccess);

private:
    // Copied into each call's lambda, so the service outlives the repository while a call is still
    // running.
    std::shared_ptr<AppService> m_service;
};

} // namespace velmorant
