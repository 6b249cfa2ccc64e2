/*
 * Configures the HTTP clients used for the account service. Every client shares the same trusted
 * roots and limits from `limitedOptions`. `buildHttp` adds the session's base address, an Accept
 * header and a logging interceptor that reads the session's token, language and version.
 * `getRemoteEndpointBaseUrl` fetches a host name, checks it, stores it and hands a rebuilt client
 * to its caller. `decrypt` removes the outer layer of a payload. `handleRejectedToken` first
 * offers the case to a registered handler and otherwise clears the token and cache and returns to
 * "/".
 */
#include "core/config/http_config.h"

#include "core/config/local_storage.h"
#include "core/config/logging_interceptor.h"
#include "core/constant/endpoints.h"
#include "core/navigation/navigator.h"
#include "core/utils/app_print.h"
#include "core/utils/cipher.h"
#include "core/utils/common_util.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/utils/one_provider.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"

#include <QPointer>

namespace velmorant {

namespace {

// What every client of the account service shares: trusted roots and limits.
HttpClient::Options limitedOptions()
{
    HttpClient::Options options;
    options.extraCaCertificates = configuredExtraCaCertificates();
    // The limits are copied when a client is built, so later changes affect only clients built
    // after them.
    const AccountCallLimits &limits = accountCallLimits();
    options.transferTimeoutMs = limits.inactivityMs;
    options.totalTimeoutMs = limits.totalMs;
    options.maxReplyBytes = limits.maxReplyBytes;
    return options;
}

} // namespace

AccountCallLimits &accountCallLimits()
{
    static AccountCallLimits limits;
    return limits;
}

QCoro::Task<std::shared_ptr<HttpClient>> buildHttp(Session *session)
{
    HttpClient::Options options = limitedOptions();
    options.baseUrl = getApiWithFlavor(currentAppFlavor(), session->remoteBase());
    // This also sets a global as a side effect, so the most recent build decides BASE_LINK.
    EndPoints::BASE_LINK = options.baseUrl;
    options.defaultHeaders = {{"Accept", "application/json"}};
    options.interceptors.push_back(std::make_shared<LoggingInterceptor>(
        [session] {
            // The token and language are read each time this lambda runs, not when the client is
            // built.
            return RequestIdentity{session->token(), SharedStore::getLanguage(), appVersion()};
        },
        [session] { handleRejectedToken(*session); }));
    co_return HttpClient::create(std::move(options));
}

QCoro::Task<QString> makeReq(QUrl address)
{
    // This plain client has no base address, headers or interceptors, but it keeps the shared
    // limits.
    const auto client = HttpClient::create(limitedOptions());
    HttpRequest request{"GET", address, {}, std::nullopt};
    const HttpResult result = co_await client->send(std::move(request));
    if (result.ok())
        co_return result.response->statusCode == 200 ? QString::fromUtf8(result.response->body) : QString();
    appPrint(logAccount(), result.error->message);
    co_return QString();
}

QCoro::Task<void> getRemoteEndpointBaseUrl(Session *given, std::function<void(std::shared_ptr<HttpClient>)> replaceClient)
{
    // The fetch may outlast the session it was started for (a root view gone).
    const QPointer<Session> session(given);
    const QUrl address = AppEnvironments::remoteHostFileUrl();
    const QString body = co_await makeReq(address);
    if (!session)
        co_return;
    // A trailing line break in the file would otherwise break every later call.
    const QString host = body.trimmed();
    // An empty file clears the stored host and the session's host rather than keeping an old one.
    if (host.isEmpty()) {
        const QString none;
        co_await SharedStore::setRemoteBaseUrl(none);
        // The session is checked again because the store write suspended, and the session may have
        // gone meanwhile.
        if (session)
            session->setRemoteBase(QString());
        co_return;
    }
    // A host that fails the check leaves the stored value, the session and the client untouched.
    if (!StringExtNullable::_isValidHostname(host)) {
        appPrint(logAccount(), QStringLiteral("remote base host refused: not a host name"));
        co_return;
    }
    // An unchanged host needs no write and no new client.
    if (host == session->remoteBase())
        co_return;
    co_await SharedStore::setRemoteBaseUrl(host);
    if (!session)
        co_return;
    session->setRemoteBase(host);
    replaceClient(co_await buildHttp(session.data()));
    appPrint(logAccount(), QStringLiteral("remoteBase1 is set."));
}

QString decrypt(const QString &payload)
{
    // Any invalid base64 character aborts decoding. Input that decodes to nothing is also refused.
    const auto encrypted = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!encrypted || encrypted.decoded.isEmpty())
        throw PayloadError("the account payload is not base64");
    const KeyProvider keys;
    // The key and IV texts are encoded as UTF-8 bytes and used directly as the AES key and IV.
    const auto plain = cipher::aesCbc(false, keys.ENCRYPT_KEY().toUtf8(), keys.ENCRYPT_KEY_IV().toUtf8(), *encrypted);
    if (!plain)
        throw PayloadError("the account payload does not decrypt with the settings key");
    return QString::fromUtf8(*plain);
}

namespace {

std::function<bool()> &rejectedTokenHandler()
{
    // The handler is empty until it is set, so `handleRejectedToken` then does the fallback
    // itself.
    static std::function<bool()> handler;
    return handler;
}

} // namespace

void setRejectedTokenHandler(std::function<bool()> handler)
{
    setOneProvider(rejectedTokenHandler(), std::move(handler), "the rejected token");
}

void handleRejectedToken(Session &session)
{
    // A handler that returns true has done the clean-up. False, or no handler at all, falls
    // through to the default below.
    if (rejectedTokenHandler() && rejectedTokenHandler()())
        return;
    session.setToken(QString()); // no later call sends the refused token again
    startDetached(logAccount(), SharedStore::clearCache(false, true), QStringLiteral("clear cache"));
    // The token is cleared before navigating. Clearing the cache runs detached, so returning to
    // "/" does not wait for it to finish.
    Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/"));
}

} // namespace velmorant
