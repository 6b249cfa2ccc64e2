/*
 * Implements each AppRepository call by giving reportCall a lambda for the matching AppService
 * request; reportCall signals loading, awaits the request and delivers the result to one callback.
 * Each method copies the shared service pointer into its lambda, so the service stays alive across
 * the suspension. Login is written out by hand because it must store the reply's token in the
 * session and the shared store before delivering.
 */
#include "data/repository/app_respository.h"

#include "data/datastores/local/shared_store.h"

namespace velmorant {

QCoro::Task<void> AppRepository::login(LoginRq request, OnFailure onFailure, OnLoading onLoading,
                                       OnSuccess<LoginRp> onSuccess)
{
    // Copied to locals before the first suspension. After co_await the coroutine reads only these,
    // not members through this; the session is declared to outlive the repository.
    const auto service = m_service;
    Session *session = m_session;
    if (onLoading)
        onLoading();
    ApiResult<LoginRp> result = co_await service->login(std::move(request));
    if (result.succeeded()) {
        // A missing token becomes an empty string, so the session is set to empty rather than
        // keeping an older token. The shared store is written only for a non-empty one.
        session->setToken(QString::fromStdString(result.reply().token.value_or(std::string())));
        if (!session->token().isEmpty())
            SharedStore::setEncryptedToken(session->token());
    }
    // A device-limit refusal has set the token on its own path already.
    deliver(std::move(result), onFailure, onSuccess);
}

QCoro::Task<void> AppRepository::fetchDashboard(OnFailure onFailure, OnLoading onLoading, OnSuccess<LoginRp> onSuccess)
{
    const auto service = m_service;
    // Not a coroutine itself: it returns reportCall's task directly, and the callbacks are moved
    // into that task's frame.
    return reportCall<LoginRp>([service] { return service->fetchDashboard(); }, std::move(onFailure),
                               std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::logout(OnFailure onFailure, OnLoading onLoading, OnSuccess<JustMessageRp> onSuccess)
{
    const auto service = m_service;
    return reportCall<JustMessageRp>([service] { return service->logout(); }, std::move(onFailure),
                                     std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::appUpdate(AppUpdateRq request, OnFailure onFailure, OnLoading onLoading,
                                           OnSuccess<AppUpdateRp> onSuccess)
{
    const auto service = m_service;
    // The request is captured by value, so it lives in the lambda inside reportCall's frame after
    // this method has returned.
    return reportCall<AppUpdateRp>([service, request] { return service->appUpdate(request); }, std::move(onFailure),
                                   std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::changePassword(ChangePasswordRq request, OnFailure onFailure, OnLoading onLoading,
                                                OnSuccess<ChangePasswordRp> onSuccess)
{
    const auto service = m_service;
    return reportCall<ChangePasswordRp>([service, request] { return service->changePassword(request); },
                                        std::move(onFailure), std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::refreshStatus(OnFailure onFailure, OnLoading onLoading,
                                               OnSuccess<JustMessageRp> onSuccess)
{
    const auto service = m_service;
    return reportCall<JustMessageRp>([service] { return service->refreshStatus(); }, std::move(onFailure),
                                     std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::terminateExactSession(QString sessionId, OnFailure onFailure, OnLoading onLoading,
                                                       OnSuccess<JustMessageRp> onSuccess)
{
    const auto service = m_service;
    // sessionId is copied into the lambda for the same reason, since the parameter ends when this
    // method returns.
    return reportCall<JustMessageRp>([service, sessionId] { return service->terminateExactSession(sessionId); },
                                     std::move(onFailure), std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::terminatedOtherSessions(OnFailure onFailure, OnLoading onLoading,
                                                         OnSuccess<JustMessageRp> onSuccess)
{
    const auto service = m_service;
    return reportCall<JustMessageRp>([service] { return service->terminatedOtherSessions(); }, std::move(onFailure),
                                     std::move(onLoading), std::move(onSuccess));
}

QCoro::Task<void> AppRepository::sendTrafficToServer(OnFailure onFailure, OnSuccess<JustMessageRp> onSuccess,
                                                     double uplink, double downlink)
{
    const auto service = m_service;
    // nullptr as the loading callback: reportCall skips an empty OnLoading, so this report never
    // shows a loading state.
    return reportCall<JustMessageRp>(
        [service, uplink, downlink] { return service->sendTrafficToServer(uplink, downlink); }, std::move(onFailure),
        nullptr, std::move(onSuccess));
}

} // namespace velmorant
