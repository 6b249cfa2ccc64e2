#pragma once

#include "core/config/http_client.h"
#include "core/json/field_table.h"
#include "data/models/rp/app_update_rp.h"
#include "data/models/rp/base_model.h"
#include "data/models/rp/change_password_rp.h"
#include "data/models/rp/login_rp/login_rp.h"
#include "data/models/rp/notification_list_rp.h"
#include "data/models/rp/shared/just_message_rp.h"
#include "data/models/rq/app_update_rq.h"
#include "data/models/rq/change_password_rq.h"
#include "data/models/rq/login_rq.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmorant {

// What an account call yields: its reply record, or a failure record. Either
// way it is returned, never thrown.
template <class Reply>
struct ApiResult {
    std::variant<BaseModel, Reply> value;

    bool isReply() const { return std::holds_alternative<Reply>(value); }
    const Reply &reply() const { return std::get<Reply>(value); }
    // The record as a BaseModel, whichever it is.
    const BaseModel &model() const
    {
        return isReply() ? static_cast<const BaseModel &>(std::get<Reply>(value)) : std::get<BaseModel>(value);
    }
    // The reply record without an error of its own.
    bool succeeded() const { return isReply() && !reply().hasError; }
};

// Makes the account API's calls over the one account client. No per-instance
// state: the client and the shared cancel token are process-wide. No call
// throws: every failure, of the transport or of the reply's content, ends in a
// failure record.
// What the account calls tell the controllers above them (the composition
// root follows it): a failure line for the in-app log, and the device-limit
// refusal. A follower must not throw: the calls do not wait for it.
class AppServiceNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void failureLine(const QString &text);
    void deviceLimit(const velmorant::OverflowDevices &overflow);
};
AppServiceNotifier *appServiceNotifier();

class AppService {
public:
    // Never destroyed: the exit handlers come after Qt's network state.
    static std::shared_ptr<HttpClient> &httpClient;
    static std::shared_ptr<CancelToken> &cancelToken;

    // Ends every call running with the shared cancel token; later calls take a new one.
    static void cancelRunningCalls();

    QCoro::Task<ApiResult<LoginRp>> login(LoginRq request);
    QCoro::Task<ApiResult<LoginRp>> fetchDashboard();
    QCoro::Task<ApiResult<JustMessageRp>> logout();
    QCoro::Task<ApiResult<AppUpdateRp>> appUpdate(AppUpdateRq request);
    QCoro::Task<ApiResult<ChangePasswordRp>> changePassword(ChangePasswordRq request);
    QCoro::Task<ApiResult<NotificationListRp>> getAllNotifications();
    QCoro::Task<ApiResult<JustMessageRp>> markNotificationAsRead(QString notificationId);
    // 200 gives "Okay"; any other status from 201 to 299 a failed "Nokay".
    QCoro::Task<ApiResult<JustMessageRp>> refreshStatus();
    QCoro::Task<ApiResult<JustMessageRp>> terminateExactSession(QString sessionId);
    QCoro::Task<ApiResult<JustMessageRp>> terminatedOtherSessions();
    QCoro::Task<ApiResult<JustMessageRp>> sendTrafficToServer(double uplink, double downlink);

    // Far above a dashboard of 20,000 servers.
    static constexpr qsizetype dashboardJsonLimit = qsizetype{64} * 1024 * 1024;

    // The inner layer of the payload, after decrypt: base64, gzip (at most
    // `limit` bytes of JSON), UTF-8, a JSON object. Throws PayloadError.
    static json::Json _decompressDashboard(const QString &text, qsizetype limit = dashboardJsonLimit);

private:
    template <class Reply>
    using ReplyReader = std::function<Reply(const HttpResponse &)>;
    using FailureMapper = std::function<BaseModel(const HttpError &)>;

    QCoro::Task<HttpResult> send(QByteArray method, QUrl address, std::optional<json::Json> body, bool shared);
    // A call whose reply body is read by the record's own reader, every failure plain.
    template <class Reply>
    QCoro::Task<ApiResult<Reply>> call(QByteArray method, QString address, std::optional<json::Json> body, bool shared);
    template <class Reply>
    QCoro::Task<ApiResult<Reply>> call(QByteArray method, QUrl address, std::optional<json::Json> body, bool shared,
                                       ReplyReader<Reply> read, FailureMapper onFailure);
    QCoro::Task<ApiResult<LoginRp>> payloadCall(QByteArray method, QUrl address, std::optional<json::Json> body,
                                                bool isSignIn);
};

} // namespace velmorant
