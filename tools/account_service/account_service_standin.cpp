/*
 * A local HTTP or HTTPS server, on a port the system picks, that tests fill with answers before a
 * client calls it. Answers come from fixture folders keyed by file name, from encrypted dashboard
 * payloads, and from explicit replies per path. Routes can refuse a wrong method or a missing
 * field, and per-path modes hang, trickle or cut a reply short. handleRequest records each request
 * and emits requestRecorded before it answers. It then picks, in this order: hang, trickle, cut
 * short, route refusal, explicit reply, fixture. When none matches it returns false, and the
 * server answers through missingHandler with a 404.
 */
#include "account_service/account_service_standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <zlib.h>

namespace velmorant::tools {

namespace {

// Methods not listed all map to "OTHER", so no route naming one of them can be met.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    default:
        return QStringLiteral("OTHER");
    }
}

// A missing or unreadable file reads as empty; for startTls that means an empty chain or a null
// key, and so a return of 0.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reply that carries a dashboard payload.
AccountServiceStandin::Reply envelope(const QByteArray &payload)
{
    // The payload goes into the JSON string unescaped. That works because it is base64, which
    // holds no quote or backslash.
    return {200, QByteArrayLiteral("{\"data\":\"") + payload + "\"}"};
}

} // namespace

// Names are compared without regard to case, and the first match wins. An absent header also reads
// as empty, which hasHeader tells apart from an empty value.
QByteArray AccountServiceStandin::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool AccountServiceStandin::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

AccountServiceStandin::AccountServiceStandin(QObject *parent) : QAbstractHttpServer(parent) {}

AccountServiceStandin::~AccountServiceStandin() = default;

quint16 AccountServiceStandin::startTls(const QString &certificateFile, const QString &keyFile)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(certificateFile), QSsl::Pem);
    // The key is tried as EC first and then as RSA. Either kind of PEM key file loads.
    QSslKey key(readFile(keyFile), QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(readFile(keyFile), QSsl::Rsa, QSsl::Pem);
    // Returns 0, with nothing listening, when the certificate or the key does not load.
    if (chain.isEmpty() || key.isNull())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    // Set before listen, so the listener speaks TLS from its first connection.
    sslSetup(configuration);
    // Port 0 lets the system pick a free port. listen returns the chosen one, or 0 on failure, and
    // that is what the caller gets.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

quint16 AccountServiceStandin::startPlain()
{
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

// Loads every .json, .txt and .svg file except payload fixtures. JSON and text files are keyed by
// name without suffix ("profile.json" becomes "profile"), and SVGs by full name. Two files sharing
// a base name, such as x.json and x.txt, share one key, and only one of them stays.
void AccountServiceStandin::loadFixtures(const QString &directory)
{
    const QDir dir(directory);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.json"), QStringLiteral("*.txt"), QStringLiteral("*.svg")}, QDir::Files);
    for (const QFileInfo &file : files) {
        if (file.fileName().endsWith(QLatin1String(".payload.json")))
            continue;
        Reply reply;
        reply.body = readFile(file.absoluteFilePath());
        if (file.suffix() == QLatin1String("txt"))
            reply.contentType = "text/plain";
        // Pictures keep their suffix: the client tells an SVG by its address.
        const bool picture = file.suffix() == QLatin1String("svg");
        if (picture)
            reply.contentType = "image/svg+xml";
        m_fixtures.insert(picture ? file.fileName() : file.completeBaseName(), reply);
    }
}

// Each "*.payload.json" has "{{origin}}" replaced when origin is given. It is then encoded and
// wrapped in the data envelope, under its name without that suffix ("home.payload.json" becomes
// "home"). The first encoding failure, such as a key of the wrong length, returns false; files
// loaded before it stay loaded. A folder without such files returns true.
bool AccountServiceStandin::loadPayloadFixtures(const QString &directory, const QByteArray &key, const QByteArray &iv,
                                                const QByteArray &origin)
{
    const QString suffix = QStringLiteral(".payload.json");
    const QFileInfoList files = QDir(directory).entryInfoList({QLatin1Char('*') + suffix}, QDir::Files);
    for (const QFileInfo &file : files) {
        QByteArray dashboard = readFile(file.absoluteFilePath());
        if (!origin.isEmpty())
            dashboard.replace("{{origin}}", origin);
        const QByteArray payload = encodePayload(dashboard, key, iv);
        if (payload.isEmpty())
            return false;
        m_fixtures.insert(file.fileName().chopped(suffix.size()), envelope(payload));
    }
    return true;
}

void AccountServiceStandin::answerLike(const QString &segment, const QString &like)
{
    // Copies the reply as it is now; nothing happens when like has no fixture, and later changes
    // to like do not follow.
    if (const auto it = m_fixtures.constFind(like); it != m_fixtures.constEnd())
        m_fixtures.insert(segment, it.value());
}

void AccountServiceStandin::setReply(const QString &path, const Reply &reply)
{
    // Keyed by the full path; replyFor looks here before the fixtures.
    m_replies.insert(path, reply);
}

void AccountServiceStandin::setRoute(const QString &path, const QByteArray &method, const QStringList &keys)
{
    // A route's method and required keys, checked by refusalFor before any reply is chosen.
    m_routes.insert(path, {method, keys});
}

// No route means no refusal. A different method gets 405. For GET every key must be a query item;
// otherwise the body must parse as a JSON object holding the key. The first missing key gives 422.
// Example: a POST route with keys {"email"} and body "{}" answers 422 "The email field is
// required.".
std::optional<AccountServiceStandin::Reply> AccountServiceStandin::refusalFor(const Request &request) const
{
    const auto route = m_routes.constFind(request.path);
    if (route == m_routes.constEnd())
        return std::nullopt;
    const auto message = [](int status, const QString &text) {
        return Reply{status, QByteArray::fromStdString(nlohmann::json{{"message", text.toStdString()}}.dump())};
    };
    const QByteArray &method = route->first;
    // The comparison is exact and case-sensitive against methodName's upper-case names, so a route
    // set as "post" refuses every request.
    if (request.method.toLatin1() != method)
        return message(405, QStringLiteral("The %1 method is not supported for this route.").arg(request.method));
    const QUrlQuery query(request.query);
    // Parsing without exceptions turns a body that is not JSON into a value that is no object, so
    // every key counts as missing.
    const auto body = nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
    for (const QString &key : route->second)
        if (method == "GET" ? !query.hasQueryItem(key) : !(body.is_object() && body.contains(key.toStdString())))
            return message(422, QStringLiteral("The %1 field is required.").arg(key));
    return std::nullopt;
}

QByteArray AccountServiceStandin::gzip(const QByteArray &data)
{
    z_stream stream{};
    // Window bits 15 + 16 make zlib write a gzip header and trailer, not a raw zlib stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound sizes the buffer for the whole input, so one deflate call with Z_FINISH can end
    // the stream.
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    // Anything but a finished stream returns empty.
    return status == Z_STREAM_END ? out : QByteArray();
}

QByteArray AccountServiceStandin::encodePayload(const QByteArray &json, const QByteArray &key, const QByteArray &iv)
{
    // The key length picks AES-128, AES-192 or AES-256 in CBC mode; any other length, or an IV
    // that is not 16 bytes, gives an empty result.
    const EVP_CIPHER *cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                               : key.size() == 32 ? EVP_aes_256_cbc()
                                                  : nullptr;
    if (!cipher || iv.size() != 16)
        return {};
    // Data path: gzip, then base64, then encryption, then base64 again.
    const QByteArray plain = gzip(json).toBase64();
    // CBC padding adds 1 to 16 bytes. A 20-byte input becomes 32 bytes, and a 32-byte one becomes
    // 48, so 16 spare bytes always suffice.
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const bool ok =
        context
        && EVP_EncryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData()))
               == 1
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(plain.constData()), static_cast<int>(plain.size()))
               == 1
        && EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last) == 1;
    // Freed on success and failure alike, before the result is checked.
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return {};
    out.resize(written + last);
    return out.toBase64();
}

void AccountServiceStandin::setPayloadReply(const QString &path, const QByteArray &dashboardJson, const QByteArray &key,
                                            const QByteArray &iv)
{
    // An encoding failure is not reported here; the path then answers with an empty data string.
    setReply(path, envelope(encodePayload(dashboardJson, key, iv)));
}

void AccountServiceStandin::setHang(const QString &path, bool hang)
{
    if (hang)
        m_hanging.insert(path);
    else
        m_hanging.remove(path);
}

void AccountServiceStandin::setTrickle(const QString &path, bool trickle)
{
    if (trickle)
        m_trickling.insert(path);
    else
        m_trickling.remove(path);
}

void AccountServiceStandin::setCutShort(const QString &path, CutShort how)
{
    if (how == CutShort::none)
        m_cutShort.remove(path);
    else
        m_cutShort.insert(path, how);
}

// An explicit reply for the full path comes first. Otherwise the fixture is named by the last path
// segment: "/api/v1/profile" looks up "profile", and "/img/logo.svg" looks up "logo.svg". A path
// ending in "/" has an empty last segment.
const AccountServiceStandin::Reply *AccountServiceStandin::replyFor(const QString &path) const
{
    if (auto it = m_replies.constFind(path); it != m_replies.constEnd())
        return &it.value();
    const QString last = path.section(QLatin1Char('/'), -1);
    if (auto it = m_fixtures.constFind(last); it != m_fixtures.constEnd())
        return &it.value();
    return nullptr;
}

bool AccountServiceStandin::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.url().query();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Recorded before any answer, so hanging, trickling, refused and unknown requests are all
    // seen.
    m_requests.push_back(recorded);
    Q_EMIT requestRecorded();

    if (m_hanging.contains(recorded.path)) {
        // The responder is kept in m_held and never written to, so the client waits for an answer
        // that does not come while the server lives.
        m_held.push_back(std::make_unique<QHttpServerResponder>(makeResponder(request, socket)));
        return true;
    }
    if (m_trickling.contains(recorded.path)) {
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        // 1 << 30 is 1073741824 bytes announced. A space every 10 ms keeps data arriving, but the
        // body never completes.
        responder.writeHeader("Content-Length", QByteArray::number(1 << 30));
        responder.writeBody(" ");
        // The timer goes with the socket, which goes when the client closes it.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(10);
        return true;
    }
    if (const auto cut = m_cutShort.constFind(recorded.path); cut != m_cutShort.constEnd()) {
        // Written on the socket itself: the responder would finish the reply.
        const QByteArray body = QByteArrayLiteral("{\"message\":\"Okay\"}");
        QByteArray raw = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        // Announces 400 bytes but sends the 18-byte body and closes.
        if (*cut == CutShort::contentLength)
            raw += "Content-Length: 400\r\n\r\n" + body;
        else
            raw += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
        socket->write(raw);
        socket->disconnectFromHost(); // after what is written has gone out
        return true;
    }
    // Refusals come before replies, so a route's rules hold even for a path with a fixture. The
    // pointer into the local optional is used only within this call.
    const std::optional<Reply> refusal = refusalFor(recorded);
    const Reply *reply = refusal ? &*refusal : replyFor(recorded.path);
    // Returning false hands the request to missingHandler.
    if (!reply)
        return false;
    QHttpServerResponder responder = makeResponder(request, socket);
    // The stored status number is cast straight to the status enum.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply->status));
    responder.writeHeader("Content-Type", reply->contentType);
    for (const auto &[name, value] : reply->headers)
        responder.writeHeader(name, value);
    // The length is the body's size, so each reply is complete and ends where its body does.
    responder.writeHeader("Content-Length", QByteArray::number(reply->body.size()));
    responder.writeBody(reply->body);
    return true;
}

void AccountServiceStandin::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Any request that nothing else answers gets a JSON 404.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(QByteArrayLiteral("{\"message\":\"not found\"}"), "application/json",
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace velmorant::tools
