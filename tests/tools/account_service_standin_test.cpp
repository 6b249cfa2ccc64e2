#include "account_service/account_service_standin.h"
#include "key_material/key_material.h"
#include "support/spin.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

using velmorant::testing::kWait;
using velmorant::testing::spinUntil;
using velmorant::testing::TestCertificateAuthority;
using velmorant::tools::AccountServiceStandin;

namespace {

struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

Answer send(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &method,
            const QList<QSslCertificate> &trusted, const QByteArray &body = {})
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(trusted);
    request.setSslConfiguration(tls);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    spinUntil([reply] { return reply->isFinished(); });
    Answer answer{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return answer;
}

class StandinOverTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        port = service.startTls(authority.serverCertificateFile(), authority.serverKeyFile());
        ASSERT_NE(port, 0);
        service.loadFixtures(QStringLiteral(VELMORANT_STANDIN_FIXTURES));
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("https://localhost:%1%2").arg(port).arg(path)); }

    TestCertificateAuthority authority;
    AccountServiceStandin service;
    QNetworkAccessManager manager;
    quint16 port = 0;
};

} // namespace

TEST_F(StandinOverTls, AnswersScriptedRepliesAndRecordsRequests)
{
    service.setReply(QStringLiteral("/v2.0/client/login"), {422, R"({"message":"invalid"})"});
    QNetworkRequest request(url(QStringLiteral("/v2.0/client/login?x=1")));
    request.setRawHeader("lang", "en");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Answer answer = send(manager, request, "POST", authority.caCertificates(), R"({"username":"u"})");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, QByteArray(R"({"message":"invalid"})"));

    ASSERT_EQ(service.requests().size(), 1u);
    const auto &recorded = service.requests()[0];
    EXPECT_EQ(recorded.method, QStringLiteral("POST"));
    EXPECT_EQ(recorded.path, QStringLiteral("/v2.0/client/login"));
    EXPECT_EQ(recorded.query, QStringLiteral("x=1"));
    EXPECT_EQ(recorded.header("LANG"), QByteArray("en"));
    EXPECT_FALSE(recorded.hasHeader("Authorization"));
    EXPECT_EQ(recorded.body, QByteArray(R"({"username":"u"})"));
}

TEST_F(StandinOverTls, ServesFixturesByLastSegmentAndUnknownPathsAs404)
{
    const Answer remote =
        send(manager, QNetworkRequest(url(QStringLiteral("/files/remote-host"))), "GET", authority.caCertificates());
    EXPECT_EQ(remote.status, 200);
    EXPECT_EQ(remote.body, QByteArray("127.0.0.1\n"));
    const Answer missing =
        send(manager, QNetworkRequest(url(QStringLiteral("/nothing-here"))), "GET", authority.caCertificates());
    EXPECT_EQ(missing.status, 404);
}

TEST_F(StandinOverTls, ClientsThatDoNotTrustTheAuthorityAreRefused)
{
    TestCertificateAuthority other;
    ASSERT_TRUE(other.isValid());
    const Answer answer =
        send(manager, QNetworkRequest(url(QStringLiteral("/files/remote-host"))), "GET", other.caCertificates());
    EXPECT_EQ(answer.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(StandinOverTls, HangingPathIsRecordedButNeverAnswered)
{
    service.setHang(QStringLiteral("/v2.0/client/dashboard"));
    QNetworkRequest request(url(QStringLiteral("/v2.0/client/dashboard")));
    request.setTransferTimeout(500);
    const Answer answer = send(manager, request, "GET", authority.caCertificates());
    EXPECT_EQ(answer.error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(StandinPayload, RealToolsUndoTheEnvelope)
{
    const QByteArray json = R"({"token":"t","data":{"name":"سرور آلمان","city":"北京"}})";
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    const QByteArray iv = "abcdefghijklmnop";
    const QByteArray payload = AccountServiceStandin::encodePayload(json, key, iv);
    ASSERT_FALSE(payload.isEmpty());

    QProcess pipeline;
    pipeline.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("openssl enc -d -aes-256-cbc -K %1 -iv %2 -a -A | base64 -d | gzip -dc")
                                   .arg(QString::fromLatin1(key.toHex()), QString::fromLatin1(iv.toHex()))});
    ASSERT_TRUE(pipeline.waitForStarted());
    pipeline.write(payload);
    pipeline.closeWriteChannel();
    ASSERT_TRUE(pipeline.waitForFinished(kWait));
    EXPECT_EQ(pipeline.exitCode(), 0) << pipeline.readAllStandardError().constData();
    EXPECT_EQ(pipeline.readAllStandardOutput(), json);

    EXPECT_TRUE(AccountServiceStandin::encodePayload(json, "short", iv).isEmpty())
        << "a key of another length is refused";
}

// The stand-in program's dashboard: a clear fixture answered in the envelope,
// under the settings key pair the key-material file holds wrapped.
TEST_F(StandinOverTls, PayloadFixturesAnswerInTheEnvelopeAndSigningInAnswersTheDashboard)
{
    const QByteArray key = "dev-settings-key-not-for-release";
    const QByteArray iv = "dev-settings-iv!";
    QTemporaryDir keys;
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORANT_SETTINGS_KEY"), QString::fromLatin1(key));
    environment.insert(QStringLiteral("VELMORANT_SETTINGS_IV"), QString::fromLatin1(iv));
    script.setProcessEnvironment(environment);
    const QString material = keys.filePath(QStringLiteral("key_material.json"));
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(VELMORANT_SOURCE_DIR "/tools/key_material/make_key_material.sh"), material});
    ASSERT_TRUE(script.waitForFinished(kWait));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const auto unwrappedKey = velmorant::tools::unwrappedKey(material.toStdString(), "ENCRYPT_KEY");
    const auto unwrappedIv = velmorant::tools::unwrappedKey(material.toStdString(), "ENCRYPT_KEY_IV");
    ASSERT_TRUE(unwrappedKey && unwrappedIv);
    EXPECT_EQ(QByteArray::fromStdString(*unwrappedKey), key);
    EXPECT_EQ(QByteArray::fromStdString(*unwrappedIv), iv);
    EXPECT_FALSE(velmorant::tools::unwrappedKey(material.toStdString(), "NO_SUCH_KEY"));

    QTemporaryDir fixtures;
    const QByteArray dashboard = R"({"token":"t-1","User":{"name":"سارا"}})";
    QFile file(fixtures.filePath(QStringLiteral("dash.payload.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dashboard);
    file.close();
    ASSERT_TRUE(service.loadPayloadFixtures(fixtures.path(), key, iv));
    EXPECT_FALSE(service.loadPayloadFixtures(fixtures.path(), "short", iv)) << "a key of another length is refused";
    service.answerLike(QStringLiteral("sign"), QStringLiteral("dash"));
    QSignalSpy recorded(&service, &AccountServiceStandin::requestRecorded);

    for (const QString &path : {QStringLiteral("/v2.0/client/dash"), QStringLiteral("/v2.0/client/sign")}) {
        const Answer answer = send(manager, QNetworkRequest(url(path)), "GET", authority.caCertificates());
        ASSERT_EQ(answer.status, 200) << path.toStdString();
        const QByteArray prefix = "{\"data\":\"";
        ASSERT_TRUE(answer.body.startsWith(prefix) && answer.body.endsWith("\"}")) << answer.body.toStdString();
        QProcess pipeline;
        pipeline.start(QStringLiteral("bash"),
                       {QStringLiteral("-c"),
                        QStringLiteral("openssl enc -d -aes-256-cbc -K %1 -iv %2 -a -A | base64 -d | gzip -dc")
                            .arg(QString::fromLatin1(key.toHex()), QString::fromLatin1(iv.toHex()))});
        ASSERT_TRUE(pipeline.waitForStarted());
        pipeline.write(answer.body.mid(prefix.size(), answer.body.size() - prefix.size() - 2));
        pipeline.closeWriteChannel();
        ASSERT_TRUE(pipeline.waitForFinished(kWait));
        EXPECT_EQ(pipeline.readAllStandardOutput(), dashboard) << path.toStdString();
    }
    EXPECT_EQ(recorded.count(), 2);
    const Answer clear = send(manager, QNetworkRequest(url(QStringLiteral("/v2.0/client/dash.payload"))), "GET",
                              authority.caCertificates());
    EXPECT_EQ(clear.status, 404) << "the clear dashboard is never served";
}
