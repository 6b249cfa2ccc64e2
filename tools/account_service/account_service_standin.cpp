#include "account_service/account_service_standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace velmorant::tools {

namespace {

QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    default: return QStringLiteral("OTHER");
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
    QSslKey key(readFile(keyFile), QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(readFile(keyFile), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    sslSetup(configuration);
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

void AccountServiceStandin::loadFixtures(const QString &directory)
{
    const QDir dir(directory);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.json"), QStringLiteral("*.txt")}, QDir::Files);
    for (const QFileInfo &file : files) {
        Reply reply;
        reply.body = readFile(file.absoluteFilePath());
        if (file.suffix() == QLatin1String("txt"))
            reply.contentType = "text/plain";
        m_fixtures.insert(file.completeBaseName(), reply);
    }
}

void AccountServiceStandin::setReply(const QString &path, const Reply &reply)
{
    m_replies.insert(path, reply);
}

void AccountServiceStandin::setHang(const QString &path, bool hang)
{
    if (hang)
        m_hanging.insert(path);
    else
        m_hanging.remove(path);
}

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
    m_requests.push_back(recorded);

    if (m_hanging.contains(recorded.path)) {
        m_held.push_back(std::make_unique<QHttpServerResponder>(makeResponder(request, socket)));
        return true;
    }
    const Reply *reply = replyFor(recorded.path);
    if (!reply)
        return false;
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(reply->body, reply->contentType, static_cast<QHttpServerResponder::StatusCode>(reply->status));
    return true;
}

void AccountServiceStandin::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(QByteArrayLiteral("{\"message\":\"not found\"}"), "application/json",
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace velmorant::tools
