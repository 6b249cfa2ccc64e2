/*
 * Tests for how the program builds its account client and refreshes the API host. SetUp points the
 * CA-file and host-file environment variables at a TLS service, gives the session that host and a
 * token, stores the host, and builds AppService::httpClient with buildHttp. fetchRemoteHost runs
 * getRemoteEndpointBaseUrl, which reads a host name file from the service. Depending on the
 * answer, the tests expect it to keep everything, store a new host and install a rebuilt client,
 * or clear the stored host. The environment, accountCallLimits and AppService::httpClient are
 * shared state, so TearDown resets them to keep one test from reaching the next.
 */
#include "account_service/account_service_standin.h"
#include "core/config/http_config.h"
#include "core/constant/endpoints.h"
#include "core/navigation/navigator.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "support/controller_state.h"
#include "support/presented.h"
#include "support/reply_watch.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::ReplyDeletionWatch;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::TestCertificateAuthority;
using velmorant::tools::AccountServiceStandin;

namespace {

// The account client as the program builds it, against the stand-in over TLS.
class AccountClientSetUp : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        open();
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        ASSERT_NE(service.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        // Both variables are set before the client is built at the end of SetUp.
        qputenv("VELMORANT_API_CA_FILE", authority.caCertificateFile().toLocal8Bit());
        qputenv("VELMORANT_REMOTE_HOST_URL", remoteFileUrl().toLocal8Bit());
        standinHost = QStringLiteral("localhost:%1").arg(service.port());
        // The session and the store get the same host, so BASE_LINK starts out pointing at the
        // service, as the first test checks.
        session.setRemoteBase(standinHost);
        session.setToken(QStringLiteral("tok-1"));
        runTask(SharedStore::setRemoteBaseUrl(standinHost));
        AppService::httpClient = runTask(buildHttp(&session));
    }
    void TearDown() override
    {
        qunsetenv("VELMORANT_API_CA_FILE");
        qunsetenv("VELMORANT_REMOTE_HOST_URL");
        // Back to the defaults, so limits set by one test do not reach the next.
        accountCallLimits() = {};
        AppService::httpClient.reset();
        SettingsStoreTest::TearDown();
    }
    QString remoteFileUrl() const
    {
        return QStringLiteral("https://localhost:%1/files/api-host.txt").arg(service.port());
    }
    void remoteFileSays(int status, const QByteArray &body)
    {
        // The reply served at the path that remoteFileUrl names.
        service.setReply(QStringLiteral("/files/api-host.txt"), {status, body, "text/plain"});
    }
    // As the program starts it: the new client goes to the account service.
    QCoro::Task<void> fetchRemoteHost()
    {
        // The callback installs the rebuilt client where the program keeps it.
        return getRemoteEndpointBaseUrl(
            &session, [](std::shared_ptr<HttpClient> client) { AppService::httpClient = std::move(client); });
    }
    // Captures everything printed while the task runs to its end.
    QString printedBy(QCoro::Task<void> &&task)
    {
        ::testing::internal::CaptureStdout();
        runTask(std::move(task));
        return QString::fromStdString(::testing::internal::GetCapturedStdout());
    }

    TestCertificateAuthority authority;
    AccountServiceStandin service;
    QString standinHost;
};

} // namespace

TEST_F(AccountClientSetUp, BuildHttpUsesTheRemoteBaseHost)
{
    EXPECT_EQ(EndPoints::BASE_LINK, QStringLiteral("https://") + standinHost + QStringLiteral("/v2.0/client"));
    EXPECT_EQ(AppService::httpClient->options().baseUrl, EndPoints::BASE_LINK);
}

TEST_F(AccountClientSetUp, RemoteHostUnchangedKeepsEverything)
{
    // The file names the host already in use, so the client pointer stays the same and nothing is
    // printed.
    remoteFileSays(200, standinHost.toUtf8());
    const auto before = AppService::httpClient;
    const QString printed = printedBy(fetchRemoteHost());
    EXPECT_EQ(AppService::httpClient, before);
    EXPECT_FALSE(printed.contains(QStringLiteral("remoteBase1 is set.")));
    EXPECT_EQ(session.remoteBase(), standinHost);
}

TEST_F(AccountClientSetUp, NewRemoteHostWithTrailingLineBreakIsStoredAndTheClientRebuilt)
{
    // The trailing line break is dropped before the host is stored and used.
    remoteFileSays(200, "api.mirror.test\n");
    const auto before = AppService::httpClient;
    const QString printed = printedBy(fetchRemoteHost());
    EXPECT_TRUE(printed.contains(QStringLiteral("remoteBase1 is set.")));
    EXPECT_EQ(session.remoteBase(), QStringLiteral("api.mirror.test"));
    EXPECT_EQ(stored(QStringLiteral("remoteBaseUrl")), QStringLiteral("api.mirror.test"));
    EXPECT_NE(AppService::httpClient, before);
    // BASE_LINK and the endpoint built from it follow the new host.
    EXPECT_EQ(EndPoints::BASE_LINK, QStringLiteral("https://api.mirror.test/v2.0/client"));
    EXPECT_EQ(EndPoints::LOGIN(), QStringLiteral("https://api.mirror.test/v2.0/client/login"));
}

// The root view that started the fetch, and its session, may be gone before
// the answer comes: nothing is written then, neither store nor client.
TEST_F(AccountClientSetUp, AFetchWhoseSessionWentMeanwhileChangesNothing)
{
    // Covers a new host and an empty answer; an empty answer would otherwise clear the stored
    // host.
    for (const QByteArray &answer : {QByteArray("api.mirror.test"), QByteArray()}) {
        SCOPED_TRACE(answer.constData());
        remoteFileSays(200, answer);
        const auto before = AppService::httpClient;
        auto gone = std::make_unique<Session>();
        gone->setRemoteBase(standinHost);
        QCoro::Task<void> fetch = getRemoteEndpointBaseUrl(
            gone.get(), [](std::shared_ptr<HttpClient> client) { AppService::httpClient = std::move(client); });
        // The session is destroyed after the fetch is created but before it runs.
        gone.reset();
        runTask(std::move(fetch));
        EXPECT_EQ(AppService::httpClient, before);
        // The store still holds the host from SetUp, even for the empty answer.
        EXPECT_EQ(stored(QStringLiteral("remoteBaseUrl")), standinHost);
    }
}

TEST_F(AccountClientSetUp, FailedOrEmptyFetchClearsTheStoredHostButKeepsTheClient)
{
    const struct {
        int status;
        QByteArray body;
        bool unreachable;
    } cases[] = {{200, "", false}, {200, "\n", false}, {404, "api.other.test", false}, {200, "", true}};
    for (const auto &c : cases) {
        session.setRemoteBase(standinHost);
        runTask(SharedStore::setRemoteBaseUrl(standinHost));
        remoteFileSays(c.status, c.body);
        if (c.unreachable)
            qputenv("VELMORANT_REMOTE_HOST_URL", "https://127.0.0.1:1/api-host.txt");
        const auto before = AppService::httpClient;
        runTask(fetchRemoteHost());
        // The session and the store are cleared, while the running client and BASE_LINK keep the
        // old host.
        EXPECT_EQ(session.remoteBase(), QString()) << c.status;
        EXPECT_EQ(stored(QStringLiteral("remoteBaseUrl")), QString()) << c.status;
        EXPECT_EQ(AppService::httpClient, before) << "the running client keeps its base address";
        EXPECT_EQ(EndPoints::BASE_LINK, QStringLiteral("https://") + standinHost + QStringLiteral("/v2.0/client"));
    }
}

TEST_F(AccountClientSetUp, RemoteTextThatIsNoHostNameChangesNothing)
{
    // Text with spaces, a path and query, and an empty label. Unlike empty text, these leave the
    // host in place.
    for (const QByteArray &body : {QByteArray("not a host!"), QByteArray("evil.test/path?x"), QByteArray("a..b")}) {
        remoteFileSays(200, body);
        runTask(fetchRemoteHost());
        EXPECT_EQ(session.remoteBase(), standinHost) << body.constData();
        EXPECT_EQ(stored(QStringLiteral("remoteBaseUrl")), standinHost);
    }
}

// A redirected host file counts as no file: the host it names elsewhere is never asked.
TEST_F(AccountClientSetUp, RemoteHostFileRedirectIsNotFollowed)
{
    AccountServiceStandin elsewhere;
    ASSERT_NE(elsewhere.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
    elsewhere.setReply(QStringLiteral("/files/api-host.txt"), {200, "api.elsewhere.test", "text/plain"});
    const QByteArray target = QStringLiteral("https://127.0.0.1:%1/files/api-host.txt").arg(elsewhere.port()).toUtf8();
    for (const int status : {301, 307}) {
        session.setRemoteBase(standinHost);
        runTask(SharedStore::setRemoteBaseUrl(standinHost));
        // The service answers the host file with a redirect to the other server's copy.
        service.setReply(QStringLiteral("/files/api-host.txt"), {status, "", "text/plain", {{"Location", target}}});
        runTask(fetchRemoteHost());
        // A redirect clears the host, just as a failed fetch does.
        EXPECT_EQ(session.remoteBase(), QString()) << status;
        EXPECT_EQ(stored(QStringLiteral("remoteBaseUrl")), QString()) << status;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Each client sends the token of the session it was built for, as that
// session has it at the call: nothing is shared between two sessions.
TEST_F(AccountClientSetUp, EachClientSendsTheTokenItsOwnSessionHoldsAtTheCall)
{
    Session other;
    other.setRemoteBase(standinHost);
    other.setToken(QStringLiteral("tok-other"));
    // Two clients, each built for its own session; both sessions point at the service.
    const auto mine = runTask(buildHttp(&session));
    const auto theirs = runTask(buildHttp(&other));
    service.setReply(QStringLiteral("/v2.0/client/app-updates"), {200, R"({"message":"ok"})"});
    const auto call = [](const std::shared_ptr<HttpClient> &client) {
        // BASE_LINK reaches the service for both clients, since both sessions share standinHost.
        HttpRequest request{"GET", QUrl(EndPoints::BASE_LINK + QLatin1String("/app-updates")), {}, std::nullopt};
        return runTask(client->send(std::move(request))).ok();
    };
    ASSERT_TRUE(call(mine));
    ASSERT_TRUE(call(theirs));
    // Changed after the first call, so the third request shows the token is read from the session
    // at each call.
    session.setToken(QStringLiteral("tok-2"));
    ASSERT_TRUE(call(mine));

    QByteArrayList sent;
    for (const auto &request : service.requests())
        sent << request.header("Authorization");
    EXPECT_EQ(sent, QByteArrayList({"Bearer tok-1", "Bearer tok-other", "Bearer tok-2"}));
}

TEST_F(AccountClientSetUp, LimitsReachTheAccountClientAndTheHostFileFetch)
{
    // Set in order: transfer time-out, total time-out, reply size, as the checks below read them
    // back.
    accountCallLimits() = {20000, 400, 64};
    const auto client = runTask(buildHttp(&session));
    EXPECT_EQ(client->options().transferTimeoutMs, 20000);
    EXPECT_EQ(client->options().totalTimeoutMs, 400);
    EXPECT_EQ(client->options().maxReplyBytes, 64);
    // Counts the replies that are deleted from here on.
    ReplyDeletionWatch watch; // each fetch's client goes when the fetch ends

    // A host name over the size limit counts as no file.
    remoteFileSays(200, "api." + QByteArray(57, 'a') + ".test");
    runTask(fetchRemoteHost());
    EXPECT_EQ(session.remoteBase(), QString());

    // So does a file that never ends, once the total time is up.
    session.setRemoteBase(standinHost);
    service.setTrickle(QStringLiteral("/files/api-host.txt"));
    QElapsedTimer elapsed;
    elapsed.start();
    runTask(fetchRemoteHost());
    EXPECT_GE(elapsed.elapsed(), 400);
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_EQ(session.remoteBase(), QString());
    // Two fetches, two replies deleted, none inside its own event.
    EXPECT_EQ(watch.gone(), 2);
    EXPECT_EQ(watch.goneInTheirOwnEvent(), 0);
}

TEST_F(AccountClientSetUp, RejectedTokenClearsIdentityStopsAConnectionOnOrConnectingAndReturnsToStart)
{
    // Registers a factory; find creates the controller on its first call.
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    auto &controller = DependencyContainer::find<MainController>();
    const struct {
        const char *path;
        ReqStatus before;
        ReqStatus after;
        bool rejected;
    } cases[] = {
        {"/dashboard", ReqStatus::SUCCESS, ReqStatus::INITIAL, true},
        {"/dashboard", ReqStatus::LOADING, ReqStatus::INITIAL, true},
        {"/dashboard", ReqStatus::INITIAL, ReqStatus::INITIAL, true},
        {"/app-updates", ReqStatus::SUCCESS, ReqStatus::SUCCESS, false},
        // The sign-in sends no token: its 401 refuses the credentials, not a token.
        {"/login", ReqStatus::SUCCESS, ReqStatus::SUCCESS, false},
    };
    // The cache clearing is started, not awaited: each is waited for to its
    // end, or it would go on against the next test's settings.
    const QSignalSpy cleared(sharedStoreNotifier(), &SharedStoreNotifier::cacheCleared);
    qsizetype rejections = 0;
    for (const auto &c : cases) {
        // Token, route and connection status are put back before each case, since a rejected case
        // clears them.
        SharedStore::setEncryptedToken(QStringLiteral("tok-1"));
        session.setToken(QStringLiteral("tok-1"));
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        velmorant::testing::ControllerState::setVpnStatus(controller, c.before);
        service.setReply(QStringLiteral("/v2.0/client") + QLatin1String(c.path),
                         {401, R"({"message":"Unauthenticated."})"});
        HttpRequest request{"GET", QUrl(EndPoints::BASE_LINK + QLatin1String(c.path)), {}, std::nullopt};
        const HttpResult result = runTask(AppService::httpClient->send(request));
        EXPECT_FALSE(result.ok()) << "the call still completes with its failure";
        // The expected count grows only for rejected cases, so spinUntil waits for exactly those.
        rejections += c.rejected ? 1 : 0;
        EXPECT_TRUE(spinUntil([&] { return cleared.count() == rejections; })) << c.path;
        EXPECT_EQ(controller.vpnStatus(), c.after) << c.path;
        // A rejected token leaves only the root route on the stack.
        EXPECT_EQ(Navigator::instance().stack(), c.rejected ? QStringList{"/"} : QStringList{"/HOME_ROUTE"}) << c.path;
        EXPECT_EQ(SharedStore::getEncryptedToken().isEmpty(), c.rejected) << c.path;
        EXPECT_EQ(session.token().isEmpty(), c.rejected) << "the copy later calls would send";
    }
}
