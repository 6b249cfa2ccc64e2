#include "core/config/http_client.h"

#include "core/utils/signal_wait.h"
#include "env.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace velmorant {

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

namespace {

// Whether Qt's error says the exchange itself broke (no connection, TLS, a
// proxy, a body cut short or malformed), not only that the status was no
// success: Qt names a 4xx or 5xx with an error of its own.
bool exchangeBroke(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (error == QNetworkReply::ProtocolFailure)
        return true;
    return error < QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

std::shared_ptr<HttpClient> HttpClient::create(Options options)
{
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

HttpClient::HttpClient(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request, std::shared_ptr<CancelToken> cancel)
{
    auto self = shared_from_this(); // the frame holds the client until the call ends
    for (const auto &[name, value] : m_options.defaultHeaders)
        request.setHeader(name, value);
    for (const auto &interceptor : m_options.interceptors)
        interceptor->onRequest(request);

    HttpResult result;
    auto fail = [&](HttpError error) {
        for (const auto &interceptor : m_options.interceptors)
            interceptor->onError(error);
        result.error = std::move(error);
    };

    if (cancel && cancel->isCancelled()) {
        fail(HttpError{HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled"), std::nullopt, request});
        co_return result;
    }

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.body)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_options.transferTimeoutMs > 0)
        networkRequest.setTransferTimeout(m_options.transferTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_options.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_options.extraCaCertificates);
    networkRequest.setSslConfiguration(tls);

    QNetworkReply *reply =
        m_manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(QByteArray()));
    // Why the call was ended on our side. The abort itself is queued: the reply
    // must not finish inside one of these handlers. A reply that has finished
    // keeps its outcome while this frame waits for its turn.
    enum class Stop { None, Token, TotalTime, Size } stop = Stop::None;
    auto end = [reply, &stop](Stop why) {
        if (stop != Stop::None || reply->isFinished())
            return;
        stop = why;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QByteArray body;
    QObject scope; // the handlers below go with this frame
    if (cancel)
        QObject::connect(cancel.get(), &CancelToken::cancelled, &scope, [&end] { end(Stop::Token); });
    QTimer deadline;
    if (m_options.totalTimeoutMs > 0) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may fire a little early
        QObject::connect(&deadline, &QTimer::timeout, &scope, [&end] { end(Stop::TotalTime); });
        deadline.start(m_options.totalTimeoutMs);
    }
    const qint64 maxBytes = m_options.maxReplyBytes;
    QObject::connect(reply, &QNetworkReply::readyRead, &scope, [reply, &body, &end, &stop, maxBytes] {
        if (stop != Stop::None)
            return;
        body += reply->readAll();
        if (maxBytes > 0 && body.size() > maxBytes)
            end(Stop::Size);
    });
    // Resumed on a later turn of the loop, never inside the reply's `finished`:
    // Qt goes on using the reply after emitting it (an abort does), and this
    // call may end right away and take its client's manager, and the reply with
    // it, along.
    if (!reply->isFinished())
        co_await nextEmission(reply, &QNetworkReply::finished);
    deadline.stop();
    QObject::disconnect(reply, nullptr, &scope, nullptr);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (stop == Stop::None) {
        body += reply->readAll();
        if (maxBytes > 0 && body.size() > maxBytes)
            stop = Stop::Size;
    }
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    // An ended call fails even when its status line had come: its body is cut short.
    if (stop == Stop::Token) {
        fail(HttpError{HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled"), std::nullopt, request});
    } else if (stop == Stop::TotalTime || (networkError == QNetworkReply::OperationCanceledError && stop == Stop::None)) {
        fail(HttpError{HttpError::Kind::Timeout, QStringLiteral("The request timed out"), std::nullopt, request});
    } else if (stop == Stop::Size) {
        fail(HttpError{HttpError::Kind::TooLarge, QStringLiteral("The reply is larger than %1 bytes").arg(maxBytes),
                       std::nullopt, request});
    } else if (status.isValid() && !exchangeBroke(networkError)
               && (networkError == QNetworkReply::NoError || status.toInt() < 200 || status.toInt() >= 300)) {
        // A status line alone is no reply: a body cut short (its length not
        // reached, its last chunk missing) fails below with the reason.
        HttpResponse response{status.toInt(), body, request};
        if (response.statusCode >= 200 && response.statusCode < 300) {
            for (const auto &interceptor : m_options.interceptors)
                interceptor->onResponse(response);
            result.response = std::move(response);
            co_return result;
        }
        fail(HttpError{HttpError::Kind::BadResponse,
                       QStringLiteral("The request failed with status code %1").arg(response.statusCode), response,
                       request});
    } else {
        fail(HttpError{HttpError::Kind::Connection, errorText, std::nullopt, request});
    }
    co_return result;
}

QList<QSslCertificate> configuredExtraCaCertificates()
{
    const QString file = testHook(TestHook::ApiCaFile);
    if (file.isEmpty())
        return {};
    return QSslCertificate::fromPath(file, QSsl::Pem);
}

} // namespace velmorant
