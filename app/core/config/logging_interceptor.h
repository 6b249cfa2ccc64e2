#pragma once

#include "core/config/http_client.h"

#include <QString>

#include <functional>

namespace velmorant {

// What the request hook adds to every request, read at the moment of the request.
struct RequestIdentity {
    QString token;
    QString language;
    QString appVersion;
};

// Adds the per-request headers and writes a fixed block of log lines for every
// request, reply and failure. The bearer token and passwords are masked, and the
// bodies of the sign-in and dashboard replies (token and server credentials)
// are logged by length only.
class LoggingInterceptor : public HttpInterceptor {
public:
    using IdentityProvider = std::function<RequestIdentity()>;
    using RejectedTokenHandler = std::function<void()>;

    LoggingInterceptor(IdentityProvider identity, RejectedTokenHandler onRejectedToken);

    void onRequest(HttpRequest &request) override;
    void onResponse(const HttpResponse &response) override;
    void onError(const HttpError &error) override;

    // Writes a text through appPrint: split at line breaks, pieces of at most 800.
    static void debugPrintWrapped(const QString &text);

    static QString maskedBody(const QByteArray &body);
    static bool isSensitiveReply(const HttpRequest &request);
    // The request went out with a non-empty bearer token.
    static bool carriesToken(const HttpRequest &request);

private:
    IdentityProvider m_identity;
    RejectedTokenHandler m_onRejectedToken;
};

} // namespace velmorant
