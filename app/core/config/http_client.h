#pragma once

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmorant {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // the full address, query included
    HttpHeaders headers;
    std::optional<QByteArray> body; // JSON text

    QString fullAddress() const { return url.toString(); }
    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray body;
    HttpRequest request;
};

struct HttpError {
    enum class Kind { Connection, BadResponse, Cancelled, Timeout, TooLarge };
    Kind kind = Kind::Connection;
    QString message;
    std::optional<HttpResponse> response; // set for a whole reply outside 200 to 299 (a redirect among them)
    HttpRequest request;
};

struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool ok() const { return response.has_value(); }
};

// Sees every request before it is sent and every reply or failure after.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual void onRequest(HttpRequest &request) = 0;
    virtual void onResponse(const HttpResponse &response) = 0;
    virtual void onError(const HttpError &error) = 0;
};

// Cancels the requests it is handed to, also those already on the wire.
class CancelToken : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// A reply body larger than this fails: nothing the account service sends comes near it.
inline constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

// An HTTP client with interceptors and cancellation. Certificates are verified
// the standard way; extra roots may be trusted on top of the system's. Redirects
// are never followed: they would carry the token or a password to another host.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    struct Options {
        QString baseUrl;
        HttpHeaders defaultHeaders;
        std::vector<std::shared_ptr<HttpInterceptor>> interceptors;
        QList<QSslCertificate> extraCaCertificates;
        int transferTimeoutMs = 0; // without any data moving; 0: none
        int totalTimeoutMs = 0;    // for the whole call, however slowly data trickles in; 0: none
        qint64 maxReplyBytes = kMaxReplyBytes;
    };

    static std::shared_ptr<HttpClient> create(Options options);
    ~HttpClient();

    const Options &options() const { return m_options; }

    // Replies 200 to 299 are responses; everything else, a 3xx too, is an error,
    // and so is a reply whose body broke off, whatever its status line. A running
    // call keeps its client alive even when the client is replaced meanwhile.
    QCoro::Task<HttpResult> send(HttpRequest request, std::shared_ptr<CancelToken> cancel = nullptr);

private:
    explicit HttpClient(Options options);

    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// Extra trusted roots for the account service, from the test hook ApiCaFile (a
// PEM file) — for a local run against the stand-in; empty otherwise.
QList<QSslCertificate> configuredExtraCaCertificates();

} // namespace velmorant
