#include "core/config/http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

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
    if (m_options.transferTimeoutMs > 0)
        networkRequest.setTransferTimeout(m_options.transferTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_options.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_options.extraCaCertificates);
    networkRequest.setSslConfiguration(tls);

    QNetworkReply *reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(QByteArray()));
    bool cancelledByToken = false;
    QMetaObject::Connection cancelConnection;
    if (cancel) {
        QPointer<QNetworkReply> guard(reply);
        cancelConnection = QObject::connect(cancel.get(), &CancelToken::cancelled, reply, [guard, &cancelledByToken]() {
            cancelledByToken = true;
            if (guard)
                guard->abort();
        });
    }
    co_await reply;
    QObject::disconnect(cancelConnection);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    if (status.isValid()) {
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
        co_return result;
    }
    if (cancelledByToken) {
        fail(HttpError{HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled"), std::nullopt, request});
    } else if (networkError == QNetworkReply::OperationCanceledError) {
        fail(HttpError{HttpError::Kind::Timeout, QStringLiteral("The request timed out"), std::nullopt, request});
    } else {
        fail(HttpError{HttpError::Kind::Connection, errorText, std::nullopt, request});
    }
    co_return result;
}

QList<QSslCertificate> configuredExtraCaCertificates()
{
    const QString file = qEnvironmentVariable("VELMORANT_API_CA_FILE");
    if (file.isEmpty())
        return {};
    return QSslCertificate::fromPath(file, QSsl::Pem);
}

} // namespace velmorant
