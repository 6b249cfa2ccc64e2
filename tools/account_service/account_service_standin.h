#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerResponder>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmorant::tools {

// A local HTTPS stand-in of the account service. It answers each path from a
// scripted reply (or a fixture file named after the path's last segment) and
// records every request it receives.
class AccountServiceStandin : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers = {}; // more headers, "Location" for a redirect
    };
    struct Request {
        QString method;
        QString path;
        QString query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit AccountServiceStandin(QObject *parent = nullptr);
    ~AccountServiceStandin() override;

    // Listens on 127.0.0.1 with TLS from the given PEM files; 0 on failure.
    quint16 startTls(const QString &certificateFile, const QString &keyFile);
    // Listens on 127.0.0.1 without TLS (a plain web address); 0 on failure.
    quint16 startPlain();
    quint16 port() const { return m_port; }

    // Fixture files "<name>.json" (and ".txt") answer every path whose last
    // segment is <name>; pictures "<name>.svg" those whose last segment is that.
    void loadFixtures(const QString &directory);
    // Fixture files "<name>.payload.json" hold a clear dashboard, answered in the
    // service's envelope under the given key pair; false when one cannot be
    // encoded. "{{origin}}" in them becomes `origin` (such as https://localhost:PORT).
    bool loadPayloadFixtures(const QString &directory, const QByteArray &key, const QByteArray &iv,
                             const QByteArray &origin = {});
    // Paths whose last segment is `segment` get the fixture of `like`.
    void answerLike(const QString &segment, const QString &like);
    void setReply(const QString &path, const Reply &reply);
    // The path answers only the method, and only when every key is given: in
    // the query of a GET, in the JSON object of any other body. Else 405 or
    // 422 with the service's message, before any reply of the path.
    void setRoute(const QString &path, const QByteArray &method, const QStringList &keys);

    // The service's dashboard envelope: gzip of the JSON, base64, AES-CBC (PKCS7)
    // under the settings key pair, base64 again. Empty on a cipher failure.
    static QByteArray encodePayload(const QByteArray &json, const QByteArray &key, const QByteArray &iv);
    static QByteArray gzip(const QByteArray &data);
    // Answers the path with {"data": payload} for the given dashboard JSON.
    void setPayloadReply(const QString &path, const QByteArray &dashboardJson, const QByteArray &key,
                         const QByteArray &iv);
    // Requests to this path are received and recorded but never answered.
    void setHang(const QString &path, bool hang = true);
    // Requests to this path get a 200 whose body never ends: one byte every few
    // milliseconds until the client goes away.
    void setTrickle(const QString &path, bool trickle = true);

    // Requests to this path get a 200 whose body breaks off: the connection
    // closes after the whole JSON object {"message":"Okay"} (18 bytes), either
    // announced as 400 bytes long or sent chunked without its last chunk.
    enum class CutShort { none, contentLength, lastChunk };
    void setCutShort(const QString &path, CutShort how);

    const std::vector<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    // A request was recorded (the last of requests()).
    void requestRecorded();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    const Reply *replyFor(const QString &path) const;
    // The refusal of a request its route does not take, if it takes it not.
    std::optional<Reply> refusalFor(const Request &request) const;

    quint16 m_port = 0;
    QMap<QString, Reply> m_replies;
    QMap<QString, Reply> m_fixtures;
    QMap<QString, QPair<QByteArray, QStringList>> m_routes;
    QSet<QString> m_hanging;
    QSet<QString> m_trickling;
    QMap<QString, CutShort> m_cutShort;
    std::vector<Request> m_requests;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
};

} // namespace velmorant::tools
