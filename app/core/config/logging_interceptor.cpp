/*
 * Stamps each outgoing request with the bearer token, platform, language and app-version headers
 * taken from the identity callback. It logs requests, replies and errors as fixed blocks through
 * debugPrintWrapped. Request bodies go through maskedBody, which parses the JSON and replaces
 * password fields at any depth. The Authorization value is logged only as a mask. onError also
 * calls the rejected-token handler on a 401 to a call that carried a token, except calls to
 * app-updates.
 */
#include "core/config/logging_interceptor.h"

#include "core/json/parse.h"
#include "core/utils/app_print.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

namespace velmorant {

namespace {

// Written in place of each password value and of the bearer token in the log.
constexpr const char *kMask = "********";

// Walks objects and arrays recursively. Only these three exact keys are masked, whatever their
// value type, e.g. {"user":{"password":"x"}} becomes {"user":{"password":"********"}}.
void maskPasswords(nlohmann::ordered_json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "password" || it.key() == "current_password" || it.key() == "password_confirmation")
                it.value() = kMask;
            else
                maskPasswords(it.value());
        }
    } else if (value.is_array()) {
        for (auto &item : value)
            maskPasswords(item);
    }
}

QString requestBodyText(const HttpRequest &request)
{
    // Empty text when the request has no body.
    return request.body ? LoggingInterceptor::maskedBody(*request.body) : QString();
}

} // namespace

// Either callable may be empty: onRequest then uses an empty identity, and onError skips the
// handler.
LoggingInterceptor::LoggingInterceptor(IdentityProvider identity, RejectedTokenHandler onRejectedToken)
    : m_identity(std::move(identity)), m_onRejectedToken(std::move(onRejectedToken))
{
}

void LoggingInterceptor::debugPrintWrapped(const QString &text)
{
    // A failed log line is reported and dropped so that it never aborts the request it describes.
    try {
        appPrint(logAccount(), text);
    } catch (const std::exception &error) {
        qWarning("log line dropped: %s", error.what());
    }
}

QString LoggingInterceptor::maskedBody(const QByteArray &body)
{
    // Bounded: masking and printing walk the tree a level per call.
    nlohmann::ordered_json parsed;
    try {
        // A depth-limit error returns a size-only placeholder; other unparsable text comes back
        // discarded.
        parsed = json::parseOrDiscarded(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const json::LimitError &) {
        return QStringLiteral("<%1 bytes, nested too deeply to show>").arg(body.size());
    }
    if (parsed.is_discarded())
        return QStringLiteral("<%1 bytes, not JSON>").arg(body.size()); // cannot tell where a password stands
    maskPasswords(parsed);
    // Compact dump; ordered_json keeps the keys in the order they were sent.
    return QString::fromStdString(parsed.dump());
}

bool LoggingInterceptor::carriesToken(const HttpRequest &request)
{
    // The first Authorization header decides: "Bearer" or "Bearer " trims to 6 characters and
    // counts as no token, while "Bearer abc" has 10 and counts.
    for (const auto &[name, value] : request.headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            return value.trimmed().size() > QByteArrayLiteral("Bearer").size();
    return false;
}

bool LoggingInterceptor::isSensitiveReply(const HttpRequest &request)
{
    // Only the path is checked, without the query: "/api/login" matches, "/api/login/x" does not.
    const QString path = request.url.path();
    return path.endsWith(QStringLiteral("/login")) || path.endsWith(QStringLiteral("/dashboard"));
}

void LoggingInterceptor::onRequest(HttpRequest &request)
{
    const QString method = QString::fromLatin1(request.method);
    debugPrintWrapped(QStringLiteral("\n--> ") + method + QLatin1Char(' ') + request.fullAddress());
    debugPrintWrapped(QStringLiteral("Headers:"));

    const RequestIdentity identity = m_identity ? m_identity() : RequestIdentity{};
    // Every address not ending in "/login" gets the header, even with an empty token; carriesToken
    // later treats that as no token.
    if (!request.fullAddress().endsWith(QStringLiteral("/login")))
        request.setHeader("Authorization", QByteArrayLiteral("Bearer ") + identity.token.toUtf8());
    request.setHeader("platform", "MacOS");
    request.setHeader("lang", identity.language.toUtf8());
    request.setHeader("app-version", identity.appVersion.toUtf8());

    // Headers are logged after they are set, so the log shows what is sent, with Authorization
    // masked.
    for (const auto &[name, value] : request.headers) {
        const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0;
        debugPrintWrapped(QString::fromLatin1(name) + QStringLiteral(": ")
                          + (secret ? QStringLiteral("Bearer ") + QLatin1String(kMask) : QString::fromUtf8(value)));
    }
    debugPrintWrapped(QStringLiteral("queryParameters:"));
    // Values are shown fully decoded, e.g. "a%20b" as "a b".
    const auto items = QUrlQuery(request.url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items)
        debugPrintWrapped(key + QStringLiteral(": ") + value);
    if (request.body)
        debugPrintWrapped(QStringLiteral("Body: ") + requestBodyText(request));
    debugPrintWrapped(QStringLiteral("--> END ") + method);
}

void LoggingInterceptor::onResponse(const HttpResponse &response)
{
    debugPrintWrapped(
        QStringLiteral("\n\n<--- HTTP CODE : %1 URL : %2").arg(response.statusCode).arg(response.request.fullAddress()));
    debugPrintWrapped(QStringLiteral("Headers: "));
    // Sign-in and dashboard replies are logged by byte count only.
    debugPrintWrapped(QStringLiteral("Response : ")
                      + (isSensitiveReply(response.request) ? QStringLiteral("<%1 bytes>").arg(response.body.size())
                                                            : QString::fromUtf8(response.body)));
    debugPrintWrapped(QStringLiteral("<--- END HTTP"));
}

void LoggingInterceptor::onError(const HttpError &error)
{
    // Without a response, the literal "URL" stands in the log where the address would be.
    debugPrintWrapped(QStringLiteral("\n<-- ") + error.message + QLatin1Char(' ')
                      + (error.response ? error.request.fullAddress() : QStringLiteral("URL")));
    // With a response, this logs the masked request body, not the reply body.
    debugPrintWrapped(error.response ? requestBodyText(error.request) : QStringLiteral("Unknown Error"));
    debugPrintWrapped(QStringLiteral("<-- End error"));

    // Only a call that sent a token can have it refused: a 401 to the sign-in
    // is a refusal of the credentials, and the sign-in page stays as typed.
    if (error.response && error.response->statusCode == 401 && carriesToken(error.request)
        && !error.request.fullAddress().contains(QStringLiteral("app-updates")) && m_onRejectedToken)
        m_onRejectedToken();
}

} // namespace velmorant
