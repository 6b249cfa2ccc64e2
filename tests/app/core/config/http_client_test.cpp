/*
 * Tests for the HTTP client used by the account calls. The first test is a table check that maps
 * each build flavor and optional remote host to a base address. The rest use a fixture that starts
 * the account service over TLS with a certificate authority made for the test, and send real
 * requests through HttpClient. Each call is run to completion with runTask. The test then checks
 * the requests the service recorded, the captured stdout log, the error kind, or the reply
 * deletions counted by a watch. The fixture shares identity and rejectedTokens with the
 * LoggingInterceptor through lambdas, so a test can change them between calls.
 */
#include "account_service/account_service_standin.h"
#include "core/config/http_client.h"
#include "core/config/logging_interceptor.h"
#include "core/utils/common_util.h"
#include "support/reply_watch.h"
#include "support/task_runner.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

using namespace velmorant;
using velmorant::testing::ReplyDeletionWatch;
using velmorant::testing::runTask;
using velmorant::testing::TestCertificateAuthority;
using velmorant::tools::AccountServiceStandin;

TEST(BaseAddress, FlavourAndRemoteHostTable)
{
    const auto &hosts = AppEnvironments::BASE_URLS();
    // The cases below index hosts 0 to 2, so the size is checked first rather than reading past
    // the end.
    ASSERT_EQ(hosts.size(), 3u);
    // A non-empty remote host replaces the flavor's own domain and is always reached over https,
    // even for API_LOCAL, whose own host is plain http.
    const struct {
        Flavor flavor;
        QString remote;
        QString expected;
    } cases[] = {
        {Flavor::API_KESTRAN, {}, "https://" + hosts[1].domain + "/v2.0/client"},
        {Flavor::API_KESTRAN_MIRROR, {}, "https://" + hosts[1].domain + "/v2.0/client"},
        {Flavor::API_DEV, {}, "https://" + hosts[0].domain + "/v2.0/client"},
        {Flavor::API_LOCAL, {}, "http://" + hosts[2].domain + "/v2.0/client"},
        {Flavor::API_KESTRAN, "api.mirror.example", "https://api.mirror.example/v2.0/client"},
        {Flavor::API_LOCAL, "api.mirror.example", "https://api.mirror.example/v2.0/client"},
    };
    // The flavor's text is streamed only to name the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(getApiWithFlavor(c.flavor, c.remote), c.expected) << flavorText(c.flavor).toStdString();
}

namespace {

class AccountClientOverTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the authority could not build its certificates, no later connection can succeed, so
        // the test stops here.
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        // startTls returns the listening port; zero means the service could not start.
        ASSERT_NE(service.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        // The port is known only after startTls, so base must be built here, before makeClient
        // copies it into options.baseUrl.
        base = QStringLiteral("https://localhost:%1/v2.0/client").arg(service.port());
        client = makeClient(authority.caCertificates());
    }

    // A client with nothing but the trusted roots and the given limits (no logging).
    std::shared_ptr<HttpClient> limitedClient(qint64 maxReplyBytes, int totalTimeoutMs = 0, int transferTimeoutMs = 0)
    {
        HttpClient::Options options;
        options.extraCaCertificates = authority.caCertificates();
        // Only the roots and the three limits are set: no base address, default headers or
        // interceptor, so requests must carry full URLs.
        options.maxReplyBytes = maxReplyBytes;
        options.totalTimeoutMs = totalTimeoutMs;
        options.transferTimeoutMs = transferTimeoutMs;
        return HttpClient::create(options);
    }

    // The client as most tests use it: base address, a JSON Accept header, the logging
    // interceptor, and the given roots, so a test can pass another authority's roots instead.
    // timeoutMs sets the transfer (inactivity) time-out.
    std::shared_ptr<HttpClient> makeClient(const QList<QSslCertificate> &trusted, int timeoutMs = 30000)
    {
        HttpClient::Options options;
        options.baseUrl = base;
        options.defaultHeaders = {{"Accept", "application/json"}};
        // Both lambdas capture this. The interceptor reads identity when each call is made, so a
        // change between calls shows in the next request, and each rejected token bumps
        // rejectedTokens.
        options.interceptors.push_back(
            std::make_shared<LoggingInterceptor>([this] { return identity; }, [this] { ++rejectedTokens; }));
        options.extraCaCertificates = trusted;
        options.transferTimeoutMs = timeoutMs;
        return HttpClient::create(options);
    }

    // Builds the URL from base and path with no extra headers, uses the fixture's client unless
    // one is given, and blocks until the call's result is ready.
    HttpResult call(const QByteArray &method, const QString &path, std::optional<QByteArray> body = std::nullopt,
                    std::shared_ptr<HttpClient> with = nullptr)
    {
        HttpRequest request{method, QUrl(base + path), {}, std::move(body)};
        return runTask((with ? with : client)->send(request));
    }

    TestCertificateAuthority authority;
    AccountServiceStandin service;
    QString base;
    std::shared_ptr<HttpClient> client;
    // Token, language and app version; the headers test expects them back as Authorization, lang
    // and app-version.
    RequestIdentity identity{QStringLiteral("tok-SECRET-123"), QStringLiteral("fa"), QStringLiteral("2.4.0")};
    int rejectedTokens = 0;
};

} // namespace

TEST_F(AccountClientOverTls, HeadersPerRequest)
{
    service.setReply("/v2.0/client/login", {200, "{}"});
    service.setReply("/v2.0/client/dashboard", {200, "{}"});
    // The login body is the raw JSON wrapped in the optional.
    ASSERT_TRUE(call("POST", "/login", R"({"username":"u"})").ok());
    ASSERT_TRUE(call("GET", "/dashboard?lang=fa").ok());
    // Clearing the token between calls shows the header is read from identity at each call, not
    // fixed when the client was built.
    identity.token.clear();
    ASSERT_TRUE(call("GET", "/dashboard").ok());

    const auto &requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The three recorded requests are in call order, so index 0 is the sign-in.
    EXPECT_FALSE(requests[0].hasHeader("Authorization")) << "sign-in carries no token";
    EXPECT_EQ(requests[1].header("Authorization"), QByteArray("Bearer tok-SECRET-123"));
    EXPECT_EQ(requests[1].query, QStringLiteral("lang=fa"));
    EXPECT_TRUE(requests[2].hasHeader("Authorization"));
    // trimmed because an empty token may leave a trailing space after "Bearer".
    EXPECT_EQ(requests[2].header("Authorization").trimmed(), QByteArray("Bearer")) << "an empty token is still sent";
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("platform"), QByteArray("MacOS"));
        EXPECT_EQ(request.header("lang"), QByteArray("fa"));
        EXPECT_EQ(request.header("app-version"), QByteArray("2.4.0"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    }
}

TEST_F(AccountClientOverTls, LogBlocksNeverShowTokenPasswordsOrAccountPayloads)
{
    // Both the data field and the token in this reply must stay out of the log.
    service.setReply("/v2.0/client/login", {200, R"({"data":"ENCRYPTED-PAYLOAD","token":"tok-SECRET-123"})"});
    service.setReply("/v2.0/client/change-password", {422, R"({"message":"weak"})"});
    service.setReply("/v2.0/client/notifications", {200, R"({"data":[]})"});

    ::testing::internal::CaptureStdout();
    // The results are ignored; only what the three calls print is checked.
    call("POST", "/login", R"({"username":"u","password":"hunter2-PASS"})");
    call("POST", "/change-password",
         R"({"current_password":"old-PASS","password":"new-PASS","password_confirmation":"new-PASS"})");
    call("GET", "/notifications");
    const QString log = QString::fromStdString(::testing::internal::GetCapturedStdout());

    // "PASS" catches every password value above, since each one contains it.
    for (const char *secret : {"tok-SECRET-123", "PASS", "ENCRYPTED-PAYLOAD"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << "\n" << log.toStdString();
    QStringList lines = log.split(QLatin1Char('\n'));
    // Splitting text that ends in a line break leaves one empty piece at the end; it is removed
    // before the blank-line check at the end.
    ASSERT_TRUE(lines.last().isEmpty()) << "every line ends with a line break";
    lines.removeLast();
    EXPECT_EQ(lines.first(), QStringLiteral("--> POST ") + base + QStringLiteral("/login"));
    EXPECT_TRUE(lines.contains(QStringLiteral("--> END POST")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<--- HTTP CODE : 200 URL : ") + base + QStringLiteral("/login")));
    // The sign-in reply is logged only by size: the body at the top of this test is 53 bytes long,
    // counting every brace, quote, colon and comma.
    EXPECT_TRUE(lines.contains(QStringLiteral("Response : <%1 bytes>").arg(53)));
    // The notifications reply holds nothing secret and is printed in full.
    EXPECT_TRUE(lines.contains(QStringLiteral("Response : {\"data\":[]}")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<--- END HTTP")));
    // The 422 from the password change produces the error block.
    EXPECT_TRUE(lines.contains(QStringLiteral("<-- End error")));
    // The token is masked in the logged request headers.
    EXPECT_TRUE(lines.contains(QStringLiteral("Authorization: Bearer ********")));
    EXPECT_TRUE(lines.contains(QStringLiteral("lang: fa")));
    EXPECT_FALSE(lines.contains(QString())) << "blank lines before blocks write nothing";
}

// A 401 counts as a rejected token on any path except the update check, and 403 never counts. The
// call itself still fails in every case.
TEST_F(AccountClientOverTls, RejectedTokenOutsideTheUpdateCheck)
{
    const struct {
        QString path;
        int status;
        int handled;
    } cases[] = {
        {"/dashboard", 401, 1},
        {"/app-updates", 401, 0},
        {"/dashboard", 403, 0},
        {"/logout", 401, 1},
    };
    for (const auto &c : cases) {
        // Reset per case, so each expected count is for one call only.
        rejectedTokens = 0;
        service.setReply("/v2.0/client" + c.path, {c.status, R"({"message":"no"})"});
        const HttpResult result = call("GET", c.path);
        ASSERT_FALSE(result.ok()) << "the call still ends with its failure";
        // The service did answer, so the failure carries its reply and status.
        ASSERT_TRUE(result.error->response.has_value());
        EXPECT_EQ(result.error->response->statusCode, c.status);
        EXPECT_EQ(rejectedTokens, c.handled) << c.path.toStdString() << " " << c.status;
    }
}

TEST_F(AccountClientOverTls, UntrustedCertificateIsRefused)
{
    // A second authority whose roots did not sign the service's certificate.
    TestCertificateAuthority other;
    ASSERT_TRUE(other.isValid());
    const HttpResult result = call("GET", "/dashboard", std::nullopt, makeClient(other.caCertificates()));
    ASSERT_FALSE(result.ok());
    // The handshake fails before any request is sent, so there is no reply and the service
    // recorded nothing.
    EXPECT_EQ(result.error->kind, HttpError::Kind::Connection);
    EXPECT_FALSE(result.error->response.has_value());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountClientOverTls, HungReplyEndsInTheFailurePath)
{
    service.setHang("/v2.0/client/dashboard");
    // A 300 ms transfer time-out against a reply that never comes.
    const HttpResult result = call("GET", "/dashboard", std::nullopt, makeClient(authority.caCertificates(), 300));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Timeout);
}

TEST_F(AccountClientOverTls, CancelledCallEndsAsCancelledAndReplacedClientFinishesItsCall)
{
    service.setHang("/v2.0/client/dashboard");
    auto token = std::make_shared<CancelToken>();
    // The token is the timer's context, so the timer cannot fire after the token is gone. It
    // cancels 100 ms in, while the service is still holding the reply.
    QTimer::singleShot(100, token.get(), [token] { token->cancel(); });
    HttpRequest request{"GET", QUrl(base + "/dashboard"), {}, std::nullopt};
    // The task is started while the fixture still holds the client; resetting the pointer
    // afterwards must not stop the call from ending.
    auto task = client->send(request, token);
    client.reset(); // replaced while the call runs
    const HttpResult result = runTask(std::move(task));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Cancelled);
}

// The service points a call elsewhere: the token, or the password of a re-sent
// sign-in, must not follow, and the other host's body is not the reply.
TEST_F(AccountClientOverTls, RedirectsAreNeverFollowed)
{
    AccountServiceStandin elsewhere;
    ASSERT_NE(elsewhere.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
    const QString other = QStringLiteral("https://127.0.0.1:%1/v2.0/client").arg(elsewhere.port());
    for (const char *path : {"/login", "/dashboard"})
        elsewhere.setReply(QStringLiteral("/v2.0/client") + QLatin1String(path), {200, R"({"data":"from elsewhere"})"});

    const struct {
        QByteArray method;
        QString path;
        std::optional<QByteArray> body;
    } calls[] = {{"POST", "/login", R"({"username":"u","password":"hunter2"})"}, {"GET", "/dashboard", std::nullopt}};
    // Five statuses times two calls gives the ten requests counted below.
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const auto &c : calls) {
            service.setReply("/v2.0/client" + c.path,
                             {status, "", "application/json", {{"Location", (other + c.path).toUtf8()}}});
            const HttpResult result = call(c.method, c.path, c.body);
            ASSERT_FALSE(result.ok()) << status;
            // A redirect is treated as a bad response that keeps its 3xx status.
            EXPECT_EQ(result.error->kind, HttpError::Kind::BadResponse);
            ASSERT_TRUE(result.error->response.has_value());
            EXPECT_EQ(result.error->response->statusCode, status);
            EXPECT_FALSE(result.error->response->body.contains("elsewhere"));
        }
    }
    EXPECT_EQ(service.requests().size(), 10u);
    // The streamed path is evaluated only if the check fails, that is, only when there is a first
    // request to read.
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().path.toStdString();

    // The other host is reachable and trusted: only the redirect was refused.
    HttpRequest direct{"GET", QUrl(other + "/dashboard"), {}, std::nullopt};
    // An absolute URL to the other host works through the same client, so the refusal above came
    // only from the redirect.
    EXPECT_TRUE(runTask(client->send(direct)).ok());
    EXPECT_EQ(elsewhere.requests().size(), 1u);
}

TEST_F(AccountClientOverTls, RepliesBeyondTheSizeLimitFail)
{
    const struct {
        qint64 limit;
        qint64 size;
        bool ok;
    } cases[] = {{1024, 1024, true},
                 {1024, 1025, false},
                 {kMaxReplyBytes, kMaxReplyBytes, true},
                 {kMaxReplyBytes, kMaxReplyBytes + 1, false}};
    for (const auto &c : cases) {
        // A body of exactly size spaces, set again for each case.
        service.setReply("/v2.0/client/dashboard", {200, QByteArray(c.size, ' ')});
        HttpRequest request{"GET", QUrl(base + "/dashboard"), {}, std::nullopt};
        // A new client per case, with only the reply-size limit set.
        const HttpResult result = runTask(limitedClient(c.limit)->send(request));
        // Each limit accepts a body of exactly its size and refuses one byte more.
        ASSERT_EQ(result.ok(), c.ok) << c.size;
        if (c.ok)
            EXPECT_EQ(result.response->body.size(), c.size);
        else
            EXPECT_EQ(result.error->kind, HttpError::Kind::TooLarge);
    }
}

// Data keeps coming, so the inactivity time-out never fires; the total limit does.
TEST_F(AccountClientOverTls, ATricklingReplyEndsAtTheTotalLimit)
{
    service.setTrickle("/v2.0/client/dashboard");
    HttpRequest request{"GET", QUrl(base + "/dashboard"), {}, std::nullopt};
    QElapsedTimer elapsed;
    elapsed.start();
    // A total limit of 400 ms and a transfer time-out of 20000 ms: the trickle keeps resetting the
    // transfer timer, so only the total limit can end the call.
    const HttpResult result = runTask(limitedClient(kMaxReplyBytes, 400, 20000)->send(request));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Timeout);
    EXPECT_FALSE(result.error->response.has_value()) << "a cut body is no reply";
    // The elapsed range shows which limit fired.
    EXPECT_GE(elapsed.elapsed(), 400);
    EXPECT_LT(elapsed.elapsed(), 20000);
}

// A call that holds the last reference to its client (replaced meanwhile, or
// made for one fetch) takes the client's manager, and with it the reply, when it
// ends. However the call ends, that must come after Qt's code that ended the
// reply has returned: an abort, for one, touches the reply after `finished`.
TEST_F(AccountClientOverTls, ACallEndingItsClientDeletesTheReplyOnlyAfterQtIsDoneWithIt)
{
    using Kind = HttpError::Kind;
    service.setReply("/v2.0/client/whole", {200, "{}"});
    // One path per way a call can end: whole, cut short, total time-out, transfer time-out,
    // cancelled and too large.
    service.setCutShort("/v2.0/client/cut", AccountServiceStandin::CutShort::contentLength);
    service.setTrickle("/v2.0/client/trickle");
    service.setHang("/v2.0/client/silent");
    service.setHang("/v2.0/client/cancelled");
    service.setReply("/v2.0/client/large", {200, QByteArray(2048, ' ')});
    const struct {
        const char *path;
        qint64 maxReplyBytes;
        int totalTimeoutMs;
        int transferTimeoutMs;
        std::optional<Kind> failure;
    } cases[] = {
        {"/whole", 1024, 0, 0, std::nullopt},
        {"/cut", 1024, 0, 0, Kind::Connection},
        {"/trickle", 1024, 300, 0, Kind::Timeout},
        {"/silent", 1024, 0, 300, Kind::Timeout},
        {"/cancelled", 1024, 0, 0, Kind::Cancelled},
        {"/large", 1024, 0, 0, Kind::TooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto token = std::make_shared<CancelToken>();
        // Cancels only once the /cancelled request has reached the service. The token is the
        // context, so the connection goes with the token.
        const QMetaObject::Connection onArrival =
            QObject::connect(&service, &AccountServiceStandin::requestRecorded, token.get(), [&] {
                if (service.requests().back().path.endsWith(QStringLiteral("/cancelled")))
                    token->cancel();
            });
        ReplyDeletionWatch watch;
        HttpRequest request{"GET", QUrl(base + c.path), {}, std::nullopt};
        // The client is a temporary, so after this line the call holds its only reference.
        auto call = limitedClient(c.maxReplyBytes, c.totalTimeoutMs, c.transferTimeoutMs)->send(request, token);
        const HttpResult result = runTask(std::move(call));
        // Disconnected after each case, because the lambda captures this iteration's token by
        // reference.
        QObject::disconnect(onArrival);

        // A case with no expected failure must succeed.
        EXPECT_EQ(result.ok(), !c.failure);
        if (c.failure && result.error) {
            EXPECT_EQ(result.error->kind, *c.failure);
        }
        // Exactly one reply made, and it is deleted by the time the call ends, along with its
        // client.
        EXPECT_EQ(watch.seen(), 1);
        EXPECT_EQ(watch.gone(), 1) << "the client went with its call";
        // None of the deletions may happen inside the reply's own event.
        EXPECT_EQ(watch.goneInTheirOwnEvent(), 0);
    }
}

TEST_F(AccountClientOverTls, AReplyCutShortIsAFailureWithItsReason)
{
    using Cut = AccountServiceStandin::CutShort;
    // Two ways the service can end a body early; each must fail the same way.
    for (const Cut cut : {Cut::contentLength, Cut::lastChunk}) {
        service.setCutShort(QStringLiteral("/v2.0/client/refresh-status"), cut);
        const HttpResult result = call("POST", "/refresh-status");
        ASSERT_FALSE(result.ok()) << static_cast<int>(cut);
        EXPECT_EQ(result.error->kind, HttpError::Kind::Connection);
        // The message gives the reason for the failure.
        EXPECT_FALSE(result.error->message.isEmpty());
        EXPECT_FALSE(result.error->response.has_value()) << "a cut body is no reply";
    }
}
