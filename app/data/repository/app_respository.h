#pragma once

#include "data/datastores/app_service.h"
#include "data/datastores/local/session.h"
#include "data/repository/repository_callbacks.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmorant {

// The account API's calls as the controllers use them, over one shared
// AppService. Each reports through its callbacks, given in the order failure,
// loading, success; loading runs before the request, then exactly one of the
// other two. The session is the one whose token the account client sends; it
// outlives the repository.
class AppRepository {
public:
    AppRepository(std::shared_ptr<AppService> service, Session &session)
        : m_service(std::move(service)), m_session(&session)
    {
    }
    const std::shared_ptr<AppService> &service() const { return m_service; }
    Session &session() const { return *m_session; }

    // On success the reply's token becomes the session's token and is stored
    // (an empty one leaves the stored token as it was).
    QCoro::Task<void> login(LoginRq request, OnFailure onFailure, OnLoading onLoading, OnSuccess<LoginRp> onSuccess);
    QCoro::Task<void> fetchDashboard(OnFailure onFailure, OnLoading onLoading, OnSuccess<LoginRp> onSuccess);
    QCoro::Task<void> logout(OnFailure onFailure, OnLoading onLoading, OnSuccess<JustMessageRp> onSuccess);
    QCoro::Task<void> appUpdate(AppUpdateRq request, OnFailure onFailure, OnLoading onLoading,
                                OnSuccess<AppUpdateRp> onSuccess);
    QCoro::Task<void> changePassword(ChangePasswordRq request, OnFailure onFailure, OnLoading onLoading,
                                     OnSuccess<ChangePasswordRp> onSuccess);
    QCoro::Task<void> refreshStatus(OnFailure onFailure, OnLoading onLoading, OnSuccess<JustMessageRp> onSuccess);
    QCoro::Task<void> terminateExactSession(QString sessionId, OnFailure onFailure, OnLoading onLoading,
                                            OnSuccess<JustMessageRp> onSuccess);
    QCoro::Task<void> terminatedOtherSessions(OnFailure onFailure, OnLoading onLoading,
                                              OnSuccess<JustMessageRp> onSuccess);
    // No loading callback; the amounts follow the callbacks.
    QCoro::Task<void> sendTrafficToServer(OnFailure onFailure, OnSuccess<JustMessageRp> onSuccess, double uplink,
                                          double downlink);

private:
    std::shared_ptr<AppService> m_service;
    Session *m_session;
};

} // namespace velmorant
