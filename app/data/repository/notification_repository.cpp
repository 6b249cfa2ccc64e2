/*
 * Implements the two notification calls by wrapping the matching AppService request in a lambda
 * for reportCall, which runs loading, awaits the call and hands the result to exactly one of
 * failure or success.
 */
#include "data/repository/notification_repository.h"

namespace velmorant {

QCoro::Task<void> NotificationRepository::getNotification(OnFailure onFailure, OnLoading onLoading,
                                                          OnSuccess<NotificationListRp> onSuccess)
{
    const auto service = m_service;
    // The lambda holds its own copy of the shared service, so the request can finish even if the
    // repository is destroyed first.
    return reportCall<NotificationListRp>([service] { return service->getAllNotifications(); }, std::move(onFailure),
                                          std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> NotificationRepository::markNotificationAsRead(QString notificationId, OnFailure onFailure,
                                                                 OnLoading onLoading, OnSuccess<JustMessageRp> onSuccess)
{
    const auto service = m_service;
    // notificationId is captured by value, because the parameter ends when this non-coroutine
    // method returns.
    return reportCall<JustMessageRp>(
        [service, notificationId] { return service->markNotificationAsRead(notificationId); }, std::move(onFailure),
        std::move(onLoading), std::move(onSuccess));
}

} // namespace velmorant
