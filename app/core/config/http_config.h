#pragma once

#include "core/config/http_client.h"
#include "data/datastores/local/session.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velmorant {

// The limits of every call to the account service and of the remote-host fetch.
// Calls that hang end in the failure path instead of leaving the window waiting:
// after a while without data, and after the total time however data trickles.
struct AccountCallLimits {
    int inactivityMs = 30000;
    int totalMs = 120000;
    qint64 maxReplyBytes = kMaxReplyBytes;
};
// Process-wide; read when a client is built (tests shorten them).
AccountCallLimits &accountCallLimits();

// A new account client: the session's base address (also stored in
// EndPoints::BASE_LINK), "Accept: application/json", certificates verified, and
// the logging interceptor, which sends the session's token at each call. The
// session is not null and outlives the client.
QCoro::Task<std::shared_ptr<HttpClient>> buildHttp(Session *session);

// Fetches the remote text file with a plain client; its body, or "" on any
// reply other than 200 and on a transport failure.
QCoro::Task<QString> makeReq(QUrl address);

// Fetches the remote base host once per start and, when it changed, stores it
// in the store and the session and hands a client built for it to
// `replaceClient` (the account service's). A session gone meanwhile is left
// alone.
QCoro::Task<void> getRemoteEndpointBaseUrl(Session *session,
                                           std::function<void(std::shared_ptr<HttpClient>)> replaceClient);

// An account payload that fails one step of its decoding; the text names the
// step, never the content.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outer layer of the sign-in and dashboard payload: base64, then AES-CBC
// (PKCS7) under the settings key pair, the plain bytes read as UTF-8. Throws
// PayloadError.
QString decrypt(const QString &payload);

// A rejected token: clears the identity and the session's token, ends the
// dashboard retries, stops a connection that is on or connecting, returns to "/".
void handleRejectedToken(Session &session);
// Set once by the composition root (a second one throws std::logic_error, an
// empty one clears): hands a rejected token to the main controller; false when
// there is none, and `handleRejectedToken` does the clean-up itself. The
// handler clears the token of the session it was given.
void setRejectedTokenHandler(std::function<bool()> handler);

} // namespace velmorant
