// The account calls end to end: repositories → AppService → the account
// client → the TLS stand-in of the account service.
#include "../bench/dashboard_generator.h"
#include "account_service/account_service_standin.h"
#include "account_service/local_service.h"
#include "core/config/http_config.h"
#include "core/constant/endpoints.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/utils/cipher.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/singletons.h"
#include "data/repository/app_respository.h"
#include "data/repository/notification_repository.h"
#include "logic/log_controller.h"
#include "logic/main_controller.h"
#include "support/controller_state.h"
#include "support/account_service_fixture.h"
#include "support/presented.h"
#include "support/spin.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::TestCertificateAuthority;
using velmorant::testing::TestKeys;
using velmorant::tools::AccountServiceStandin;

namespace {

// Persian and Chinese names in the account, a country and a server.
const QByteArray kDashboard = R"json({
  "token": "tok-signed-in",
  "Services": [{"id": "g1", "name": "Xray", "index": 0, "countries": [
    {"id": "c1", "code": "IRN", "name": "ایران", "servers": [
      {"id": "s1", "name": "تهران 北京", "protocol_type": "v2ray_protocol",
       "authorization_string": "trojan://pw@192.0.2.1:443?security=tls&sni=a.test"}]}]}],
  "User": {"id": "u1", "name": "علی 李明", "username": "ali"}
})json";

// What a callback of a repository call received, in order.
struct Report {
    // Kinds of callback in the order they fired, compared whole against lists such as {"loading",
    // "success"}, so an extra or missing callback fails the comparison.
    QStringList events;
    // The model handed to the last failure callback; it stays empty if failure never fired, so
    // tests first check the events and then dereference it.
    std::optional<BaseModel> failure;
    // -1 means loading never fired; otherwise it is the number of requests the service had
    // recorded at that moment, so 0 shows loading came before the request was sent.
    int requestsAtLoading = -1;

    // The closure captures this, so the Report must outlive the call it is passed to; each test
    // keeps its Report on the stack around runTask.
    OnFailure onFailure()
    {
        return [this](const BaseModel &model) {
            events << QStringLiteral("failure");
            failure = model;
        };
    }
    // Holds the service by reference and reads its request count when the call reports loading.
    OnLoading onLoading(const AccountServiceStandin &service)
    {
        return [this, &service] {
            events << QStringLiteral("loading");
            requestsAtLoading = static_cast<int>(service.requests().size());
        };
    }
    // Copies the typed reply into the caller's optional, so a test can tell "no success" (empty)
    // from a success with empty fields.
    template <class Reply>
    OnSuccess<Reply> onSuccess(std::optional<Reply> &into)
    {
        return [this, &into](const Reply &reply) {
            events << QStringLiteral("success");
            into = reply;
        };
    }
};

// The credentials whose names and values the sign-in body checks expect: "alice" and "pa55".
LoginRq aliceSignIn()
{
    return LoginRq{QStringLiteral("alice"), QStringLiteral("pa55")};
}

class AccountCalls : public velmorant::testing::AccountServiceTest {
protected:
    // Publishes the fake device before the base set-up runs, then registers a factory for
    // MainController built on this fixture's repository and records; the device-limit test is the
    // one that looks the controller up.
    void SetUp() override
    {
        messenger.publishService(device);
        AccountServiceTest::SetUp();
        DependencyContainer::lazyPut<MainController>([this] { return presented<MainController>(repository, records); });
    }

    // The key for the outer payload layer; the wrong-key case swaps in a different 32-character
    // key with the same IV.
    static QByteArray settingsKey() { return TestKeys::settingsKey().toUtf8(); }
    // A dashboard whose payload is several slices of the decoding long.
    static const QByteArray &largeDashboard()
    {
        // A function-local static is built once per process, so the 3000-server dashboard over
        // every kind is generated once and shared by the tests that need a large reply.
        static const QByteArray json = [] {
            const std::vector<bench::Kind> every(bench::kAllKinds.begin(), bench::kAllKinds.end());
            return QByteArray::fromStdString(bench::dashboard(every, 3000).dump());
        }();
        return json;
    }
    static QByteArray settingsIv() { return TestKeys::settingsIv().toUtf8(); }
    // The outer layer the service puts around any bytes.
    static QByteArray sealed(const QByteArray &plain)
    {
        // Encrypts with the settings key and IV, then base64-encodes; if encryption gives no
        // value, the result is the base64 of empty bytes. Cases wrap a damaged inner layer in this
        // so that only the inner step fails.
        return cipher::aesCbc(true, settingsKey(), settingsIv(), plain).value_or(QByteArray()).toBase64();
    }
    void payloadAt(const QString &path, const QByteArray &dashboard)
    {
        // Serves the dashboard at the API path fully encoded with the settings key and IV, the
        // form a successful payload call expects.
        service.setPayloadReply(kApi + path, dashboard, settingsKey(), settingsIv());
    }
    // back() of the recorded requests; only called after a call has reached the service, since on
    // an empty list it is undefined.
    const AccountServiceStandin::Request &lastRequest() const { return service.requests().back(); }
    // Sign-in ("/login") or the dashboard ("/dashboard"), the two calls with a payload.
    void runPayloadCall(const QString &path, Report &report, std::optional<LoginRp> &reply)
    {
        // Both calls deliver a LoginRp, so one Report and one optional fit either path; any path
        // other than "/login" runs the dashboard fetch.
        if (path == QStringLiteral("/login"))
            runTask(repository.login(aliceSignIn(), report.onFailure(), report.onLoading(service),
                                     report.onSuccess(reply)));
        else
            runTask(repository.fetchDashboard(report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
    }
    static json::Json bodyOf(const AccountServiceStandin::Request &request)
    {
        // Tests compare dump() strings in unsorted key order (username, password, device_name…),
        // so they rely on this parse keeping the body's key order.
        return json::Json::parse(request.body.toStdString());
    }

    // Shared with the messenger in SetUp; tests change its name through this pointer between
    // calls.
    std::shared_ptr<velmorant::testing::FakeDeviceInfo> device = std::make_shared<velmorant::testing::FakeDeviceInfo>();
    // One AppService serves both repositories, since notifications takes repository.service();
    // every call in these tests goes through one client.
    AppRepository repository{std::make_shared<AppService>(), session};
    NotificationRepository notifications{repository.service()};
};

} // namespace

TEST_F(AccountCalls, SignInDecodesTheDashboardTakesAndStoresTheToken)
{
    // A model name with spaces, parentheses and a comma must reach the body unchanged.
    device->name = QStringLiteral("MacBook Pro (14-inch, 2023)");
    payloadAt(QStringLiteral("/login"), kDashboard);
    Report report;
    std::optional<LoginRp> reply;
    runTask(repository.login(aliceSignIn(), report.onFailure(), report.onLoading(service), report.onSuccess(reply)));

    EXPECT_EQ(report.events, QStringList({"loading", "success"}));
    // The count is read inside the loading callback, so 0 shows the callback ran before the
    // sign-in request was recorded.
    EXPECT_EQ(report.requestsAtLoading, 0) << "loading is told before the request";
    ASSERT_TRUE(reply && reply->data);
    EXPECT_FALSE(reply->hasError);
    EXPECT_EQ(reply->token, "tok-signed-in");
    EXPECT_EQ(session.token(), QStringLiteral("tok-signed-in"));
    // Sign-in takes the reply token into the session and also into the encrypted store.
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-signed-in"));
    // The names arrive intact, however many bytes their characters take.
    EXPECT_EQ(reply->data->user->name, "علی 李明");
    // Persian and mixed Persian/Chinese text at three depths of the dashboard, so every nested
    // level is decoded as UTF-8.
    const CountryServices &country = reply->data->services->at(0).countries->at(0);
    EXPECT_EQ(country.name, "ایران");
    EXPECT_EQ(country.servers->at(0).name, "تهران 北京");

    const auto &request = lastRequest();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, kApi + QStringLiteral("/login"));
    // No bearer on sign-in, even though the session already holds a token.
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const std::string expectedBody =
        R"x({"username":"alice","password":"pa55","device_name":"MacBook Pro (14-inch, 2023)","device_os":"MacOS"})x";
    // The exact serialized body pins key names, order and the device_os value.
    EXPECT_EQ(bodyOf(request).dump(), expectedBody);

    device->name.clear(); // no model name: the platform's name stands in
    // Null callbacks are accepted; only the request body is checked here.
    runTask(repository.login(aliceSignIn(), nullptr, nullptr, nullptr));
    // With an empty device name, device_name carries the same "MacOS" as device_os.
    EXPECT_EQ(bodyOf(lastRequest())["device_name"], "MacOS");
}

TEST_F(AccountCalls, SignInWithoutATokenEmptiesTheTokenButKeepsTheStoredOne)
{
    // A dashboard with a user but no "token" key.
    payloadAt(QStringLiteral("/login"), R"({"User": {"name": "x"}})");
    Report report;
    std::optional<LoginRp> reply;
    runTask(repository.login(aliceSignIn(), report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
    ASSERT_EQ(report.events, QStringList({"loading", "success"}));
    EXPECT_FALSE(reply->token);
    // A reply without a token clears the session token, while the stored token keeps its earlier
    // value.
    EXPECT_EQ(session.token(), QString());
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-before"));
}

TEST_F(AccountCalls, SignInFailuresMapToTheirMessagesAndCodes)
{
    // The service's own "refused" message is never shown: 422 maps to the credentials message and
    // both 5xx statuses to the generic network message, while code carries the status.
    const struct {
        int status;
        QString message;
    } cases[] = {
        {422, QStringLiteral("The email or password is incorrect.")},
        {500, QStringLiteral("Network error")},
        {503, QStringLiteral("Network error")},
    };
    // Each case replaces the reply at "/login", so each iteration sees only its own status.
    for (const auto &c : cases) {
        replyAt(QStringLiteral("/login"), c.status, R"({"message": "refused"})");
        Report report;
        std::optional<LoginRp> reply;
        runTask(repository.login(aliceSignIn(), report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
        ASSERT_EQ(report.events, QStringList({"loading", "failure"})) << c.status;
        EXPECT_TRUE(report.failure->hasError);
        EXPECT_EQ(report.failure->message, c.message) << c.status;
        EXPECT_EQ(report.failure->code, c.status);
        // A refused sign-in leaves the stored token as it was.
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-before")) << c.status;
    }
    // Switched only after the loop, so the cases above read English text; the same 422 then yields
    // the Persian message.
    Localization::start(languageFa, languageEn);
    replyAt(QStringLiteral("/login"), 422, "{}");
    Report persian;
    runTask(repository.login(aliceSignIn(), persian.onFailure(), nullptr, nullptr));
    EXPECT_EQ(persian.failure->message, QStringLiteral("ایمیل یا رمز عبور نادرست است."));
}

// A second service that would answer with a dashboard of its own: neither the
// password of a re-sent sign-in nor the bearer token may reach it.
TEST_F(AccountCalls, RedirectedCallsFailWithoutReachingTheOtherHost)
{
    // A second service with a certificate from the same authority, so the client could complete
    // TLS with it if it followed a redirect.
    AccountServiceStandin elsewhere;
    ASSERT_NE(elsewhere.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
    // %1 is filled with the second service's port for each case.
    const QString other = QStringLiteral("https://127.0.0.1:%1") + kApi;
    // Both paths there serve a valid dashboard, so following a redirect would end in success
    // rather than the expected failure.
    for (const QString &path : {QStringLiteral("/login"), QStringLiteral("/dashboard")})
        elsewhere.setPayloadReply(kApi + path, kDashboard, settingsKey(), settingsIv());

    // Redirected sign-ins fail with the network message, redirected dashboard fetches with no
    // message; both permanent (301) and temporary (307) redirects are refused.
    const struct {
        QString path;
        int status;
        std::optional<QString> message;
    } cases[] = {
        {QStringLiteral("/login"), 307, QStringLiteral("Network error")},
        {QStringLiteral("/login"), 301, QStringLiteral("Network error")},
        {QStringLiteral("/dashboard"), 301, std::nullopt},
        {QStringLiteral("/dashboard"), 307, std::nullopt},
    };
    for (const auto &c : cases) {
        const QByteArray target = (other.arg(elsewhere.port()) + c.path).toUtf8();
        // An empty body whose only content is a Location header pointing at the other host.
        service.setReply(kApi + c.path, {c.status, "", "application/json", {{"Location", target}}});
        Report report;
        std::optional<LoginRp> reply;
        runPayloadCall(c.path, report, reply);
        ASSERT_EQ(report.events, QStringList({"loading", "failure"})) << c.path.toStdString() << " " << c.status;
        EXPECT_EQ(report.failure->message, c.message);
        EXPECT_EQ(session.token(), QStringLiteral("tok-before"));
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-before"));
    }
    // One request per case at the first service: nothing was re-sent there.
    EXPECT_EQ(service.requests().size(), 4u);
    // Neither the password nor the bearer reached the other host.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AccountCalls, DeviceLimitRefusalRunsTheDeviceLimitPath)
{
    // A 403 body carrying a new token, the device limit and three devices: one active, one
    // inactive, one without is_active.
    const QByteArray refusal = R"({"token": "tok-limited", "message": "too many", "allowed_device_count": 2,
        "devices": [{"id": "d1", "device_name": "This Mac", "is_active": true},
                    {"id": "d2", "device_name": "Old phone", "is_active": false},
                    {"id": "d3", "device_name": "Tablet"}]})";
    for (const QString &path : {QStringLiteral("/login"), QStringLiteral("/dashboard")}) {
        SCOPED_TRACE(path.toStdString());
        auto &controller = DependencyContainer::find<MainController>();
        // A running connection is set up so the test can see the refusal stop it.
        velmorant::testing::ControllerState::setVpnStatus(controller, ReqStatus::SUCCESS);
        // Reset each pass, because the first pass replaces both tokens with "tok-limited".
        session.setToken(QStringLiteral("tok-before"));
        SharedStore::setEncryptedToken(session.token());
        // Starts from the home route so the move to the devices screen is visible.
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        replyAt(path, 403, refusal);

        Report report;
        std::optional<LoginRp> reply;
        runPayloadCall(path, report, reply);

        ASSERT_EQ(report.events, QStringList({"loading", "failure"}));
        EXPECT_EQ(report.failure->message, QStringLiteral("overFlowDevicesState"));
        // Only sign-in reports the 403 as the failure code; the dashboard failure has none.
        EXPECT_EQ(report.failure->code, path == QStringLiteral("/login") ? std::optional<int>(403) : std::nullopt);
        EXPECT_EQ(controller.vpnStatus(), ReqStatus::INITIAL) << "a running connection is stopped";
        EXPECT_EQ(session.token(), QStringLiteral("tok-limited"));
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-limited"));
        ASSERT_TRUE(controller.overflowDevices());
        // d1 (active) is dropped; d2 (inactive) and d3 (no is_active) remain in order, so a
        // missing flag counts as not active.
        ASSERT_EQ(controller.overflowDevices()->devices.size(), 2u) << "active devices are removed";
        EXPECT_EQ(controller.overflowDevices()->devices[0].id, "d2");
        EXPECT_EQ(controller.overflowDevices()->devices[1].id, "d3");
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/RESTRICT_DEVICES_SCREEN"));
    }
}

TEST_F(AccountCalls, DeviceLimitRefusalWithoutATokenKeepsTheStoredOne)
{
    // A refusal with an empty device list and no token.
    replyAt(QStringLiteral("/dashboard"), 403, R"({"devices": []})");
    // A session token differing from the stored one, to show which one survives.
    session.setToken(QStringLiteral("in-memory"));
    Report report;
    runTask(repository.fetchDashboard(report.onFailure(), nullptr, nullptr));
    EXPECT_EQ(report.failure->message, QStringLiteral("overFlowDevicesState"));
    // The session ends up holding the stored "tok-before", not the "in-memory" value set above.
    EXPECT_EQ(session.token(), QStringLiteral("tok-before"));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-before"));
}

TEST_F(AccountCalls, DashboardIsFetchedWithTheBearerAndAnEmptyPushToken)
{
    payloadAt(QStringLiteral("/dashboard"), kDashboard);
    Report report;
    std::optional<LoginRp> reply;
    runTask(repository.fetchDashboard(report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
    ASSERT_EQ(report.events, QStringList({"loading", "success"}));
    EXPECT_EQ(reply->data->services->at(0).countries->at(0).servers->at(0).name, "تهران 北京");
    EXPECT_EQ(reply->token, "tok-signed-in");
    // The reply carries a token, yet a dashboard fetch leaves the session token unchanged.
    EXPECT_EQ(session.token(), QStringLiteral("tok-before")) << "only sign-in takes the token";
    const auto &request = lastRequest();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    // The push-token parameter is sent even when it is empty.
    EXPECT_EQ(request.query, QStringLiteral("fcm_token="));
    // The bearer comes from the session token.
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok-before"));
}

// Every step of the payload's decoding can fail; each ends in the failure
// callback, with nothing taken from the reply.
TEST_F(AccountCalls, CorruptedPayloadAtAnyStepFailsAndChangesNothing)
{
    // The inner layer before base64 and encryption: gzip of the JSON.
    const QByteArray gzippedJson = AccountServiceStandin::gzip(kDashboard);
    // Decoding the sealed text back from base64 gives the raw ciphertext, so single bytes can be
    // changed.
    QByteArray badPadding = QByteArray::fromBase64(sealed(gzippedJson.toBase64()));
    // The last byte of the next-to-last block turns the padding length into nonsense.
    badPadding[badPadding.size() - 17] = static_cast<char>(badPadding[badPadding.size() - 17] ^ 0x5a);
    QByteArray cutGzip = gzippedJson;
    // Removing the last 12 bytes leaves a gzip stream that ends before its end.
    cutGzip.chop(12);
    // A large reply is decoded in slices: the same faults deep inside it.
    const QByteArray large = AccountServiceStandin::encodePayload(largeDashboard(), settingsKey(), settingsIv());
    // The large inner text before encryption; a fault placed here and then sealed passes
    // decryption and fails only the inner decoding.
    const QByteArray largeInner = AccountServiceStandin::gzip(largeDashboard()).toBase64();
    // Takes the text by value and returns the changed copy, so the shared source stays intact for
    // later cases.
    const auto at = [](QByteArray text, qsizetype place, char c) {
        text[place] = c;
        return text;
    };
    const struct {
        const char *step;
        QByteArray payload;
    } cases[] = {
        {"not base64", "@@@ not base64 @@@"},
        {"empty", ""},
        {"not a whole block", QByteArray("0123456789abcde").toBase64()},
        {"wrong key", AccountServiceStandin::encodePayload(kDashboard, "fedcba9876543210fedcba9876543210", settingsIv())},
        {"bad padding", badPadding.toBase64()},
        {"inner text not base64", sealed("this is not base64!")},
        {"not gzip", sealed(QByteArray(kDashboard).toBase64())},
        {"gzip cut short", sealed(cutGzip.toBase64())},
        {"not JSON", sealed(AccountServiceStandin::gzip("{\"User\": ").toBase64())},
        {"not an object", sealed(AccountServiceStandin::gzip("[1, 2]").toBase64())},
        {"a field of the wrong type", sealed(AccountServiceStandin::gzip(R"({"User": 5, "token": "tok-x"})").toBase64())},
        {"large: no base64 three quarters in", at(large, large.size() * 3 / 4, '@')},
        {"large: padding halfway", at(large, large.size() / 2, '=')},
        {"large: a quote in the last slice", at(large, large.size() - 20, '"')},
        {"large: not a whole block", large.chopped(8)},
        {"large: inner text no base64 three quarters in", sealed(at(largeInner, largeInner.size() * 3 / 4, '!'))},
        {"large: inner padding halfway", sealed(at(largeInner, largeInner.size() / 2, '='))},
    };
    // A dashboard stored beforehand, so each case can show that a failed decoding leaves it as it
    // was.
    LoginRp cached;
    cached.data = Data::fromJson(json::Json::parse(R"({"User": {"name": "cached"}})"));
    SharedStore::setDashboard(cached);
    // The stored dashboard is compared through its JSON form.
    const json::Json cachedJson = SharedStore::getDashboard()->toJson();

    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        for (const QString &path : {QStringLiteral("/login"), QStringLiteral("/dashboard")}) {
            // The payload goes inside the string of "data", the form a payload call reads.
            replyAt(path, 200, QByteArrayLiteral("{\"data\":\"") + c.payload + "\"}");
            Report report;
            std::optional<LoginRp> reply;
            runPayloadCall(path, report, reply);
            ASSERT_EQ(report.events, QStringList({"loading", "failure"})) << path.toStdString();
            EXPECT_TRUE(report.failure->hasError);
            // Decoding failures carry neither message nor code, unlike the status-based failures
            // above.
            EXPECT_FALSE(report.failure->message);
            EXPECT_FALSE(report.failure->code);
            EXPECT_EQ(session.token(), QStringLiteral("tok-before"));
            EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-before"));
            EXPECT_EQ(SharedStore::getDashboard()->toJson(), cachedJson);
        }
    }
    // A reply without a payload text fails the same way.
    for (const QByteArray &body : {QByteArray(R"({"data": 5})"), QByteArray("{}"), QByteArray("not json")}) {
        replyAt(QStringLiteral("/dashboard"), 200, body);
        Report report;
        runTask(repository.fetchDashboard(report.onFailure(), nullptr, nullptr));
        EXPECT_EQ(report.events, QStringList({"failure"})) << body.constData();
    }
}

// A large reply, decoded a slice per turn of the loop, reads the same in any
// JSON spelling of its payload text.
TEST_F(AccountCalls, ALargePayloadReadsInSlicesInAnySpelling)
{
    // The large dashboard fully encoded as the service would send it.
    const QByteArray payload = AccountServiceStandin::encodePayload(largeDashboard(), settingsKey(), settingsIv());
    // Requires more than 131072 bytes, so the payload cannot be read in a single slice.
    ASSERT_GT(payload.size(), 2 * 64 * 1024) << "a payload of several slices";
    const auto body = [](const QByteArray &text) { return QByteArrayLiteral("{\"data\":\"") + text + "\"}"; };

    // "\/" is a JSON spelling of "/", and base64 text contains "/", so the reader must unescape it
    // in place.
    QByteArray escaped = payload;
    escaped.replace("/", "\\/");
    for (const QByteArray &spelling :
         {body(payload), QByteArrayLiteral(" {\n \"data\" : \"") + payload + "\" }\n", body(escaped)}) {
        replyAt(QStringLiteral("/dashboard"), 200, spelling);
        Report report;
        std::optional<LoginRp> reply;
        runPayloadCall(QStringLiteral("/dashboard"), report, reply);
        ASSERT_EQ(report.events, QStringList({"loading", "success"})) << spelling.left(12).constData();
        // Counts servers across every group and country; the total must match the 3000 the
        // generator was asked for.
        std::size_t servers = 0;
        for (const Protocols &group : *reply->data->services)
            for (const CountryServices &country : *group.countries)
                servers += country.servers->size();
        EXPECT_EQ(servers, 3000u);
    }
}

TEST_F(AccountCalls, NoNetworkGivesNetworkErrorWithoutCode)
{
    // The test expects nothing to accept a connection on port 1, so every call fails before any
    // reply arrives.
    EndPoints::BASE_LINK = QStringLiteral("https://127.0.0.1:1/v2.0/client");
    Report signIn;
    runTask(repository.login(aliceSignIn(), signIn.onFailure(), nullptr, nullptr));
    EXPECT_EQ(signIn.failure->message, QStringLiteral("Network error"));
    // No reply means no status, so no code.
    EXPECT_FALSE(signIn.failure->code);
    Report dashboard;
    runTask(repository.fetchDashboard(dashboard.onFailure(), nullptr, nullptr));
    ASSERT_TRUE(dashboard.failure);
    // The dashboard fetch fails with no message, unlike sign-in.
    EXPECT_FALSE(dashboard.failure->message);
    Report logout;
    runTask(repository.logout(logout.onFailure(), nullptr, nullptr));
    EXPECT_EQ(logout.events, QStringList({"failure"}));

    // With the shared client reset, a call still ends in its failure callback.
    AppService::httpClient.reset(); // before start-up has built the client
    Report unbuilt;
    runTask(repository.refreshStatus(unbuilt.onFailure(), nullptr, nullptr));
    EXPECT_EQ(unbuilt.events, QStringList({"failure"}));
}

TEST_F(AccountCalls, CancellingRunningCallsEndsThemAndLaterCallsUseANewHandle)
{
    service.setHang(kApi + QStringLiteral("/dashboard"));
    service.setHang(kApi + QStringLiteral("/login"));
    Report dashboard;
    Report signIn;
    // Both tasks are created before any is run to completion.
    auto fetch = repository.fetchDashboard(dashboard.onFailure(), dashboard.onLoading(service), nullptr);
    auto login = repository.login(aliceSignIn(), signIn.onFailure(), nullptr, nullptr);
    // Waits until both requests have reached the service, so the cancel below hits calls that are
    // in flight.
    ASSERT_TRUE(spinUntil([this] { return service.requests().size() == 2; }));
    // Kept to show that cancelling swaps in a new handle.
    const auto before = AppService::cancelToken;

    // Both hanging calls end through their failure callbacks.
    AppService::cancelRunningCalls();
    runTask(std::move(fetch));
    runTask(std::move(login));
    EXPECT_EQ(dashboard.events, QStringList({"loading", "failure"}));
    EXPECT_FALSE(dashboard.failure->message);
    // A cancelled sign-in reads as a network error, a cancelled fetch has no message.
    EXPECT_EQ(signIn.failure->message, QStringLiteral("Network error"));
    EXPECT_FALSE(signIn.failure->code) << "a cancelled call has no reply";
    EXPECT_NE(AppService::cancelToken, before);
    // The new handle starts uncancelled, so later calls are not ended by the earlier cancel.
    EXPECT_FALSE(AppService::cancelToken->isCancelled());

    // The dashboard stops hanging; the next fetch must succeed on the new handle.
    service.setHang(kApi + QStringLiteral("/dashboard"), false);
    payloadAt(QStringLiteral("/dashboard"), kDashboard);
    Report next;
    std::optional<LoginRp> reply;
    runTask(repository.fetchDashboard(next.onFailure(), nullptr, next.onSuccess(reply)));
    EXPECT_EQ(next.events, QStringList({"success"}));
}

TEST_F(AccountCalls, RefreshStatusIsOkayOnlyFor200)
{
    const struct {
        int status;
        const char *event;
        const char *message;
    } cases[] = {{200, "success", "Okay"}, {204, "failure", "Nokay"}, {201, "failure", "Nokay"}};
    for (const auto &c : cases) {
        replyAt(QStringLiteral("/refresh-status"), c.status, c.status == 204 ? QByteArray() : QByteArray("not read"));
        Report report;
        std::optional<JustMessageRp> reply;
        runTask(repository.refreshStatus(report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
        ASSERT_EQ(report.events, QStringList({"loading", QString::fromLatin1(c.event)})) << c.status;
        // Takes the message from the reply on success and from the failure otherwise.
        const BaseModel &model = reply ? static_cast<const BaseModel &>(*reply) : *report.failure;
        EXPECT_EQ(model.message, QString::fromLatin1(c.message));
        EXPECT_EQ(lastRequest().method, QStringLiteral("POST"));
    }
}

// The 18 bytes that do come are a whole {"message":"Okay"}: only the broken
// connection tells that the reply is not all there.
TEST_F(AccountCalls, AReplyCutShortFailsItsCallWhateverItsStatusLine)
{
    using Cut = AccountServiceStandin::CutShort;
    // Two ways to break off: a declared length longer than what is sent, or a chunked body without
    // its closing chunk.
    for (const Cut cut : {Cut::contentLength, Cut::lastChunk}) {
        SCOPED_TRACE(cut == Cut::contentLength ? "Content-Length 400, 18 bytes sent" : "chunked, no last chunk");
        service.setCutShort(kApi + QStringLiteral("/refresh-status"), cut);
        service.setCutShort(kApi + QStringLiteral("/logout"), cut);
        Report status;
        std::optional<JustMessageRp> okay;
        runTask(repository.refreshStatus(status.onFailure(), status.onLoading(service), status.onSuccess(okay)));
        EXPECT_EQ(status.events, QStringList({"loading", "failure"}));
        // No success value even though the bytes received form a complete message.
        EXPECT_FALSE(okay);

        Report logout;
        std::optional<JustMessageRp> done;
        runTask(repository.logout(logout.onFailure(), logout.onLoading(service), logout.onSuccess(done)));
        EXPECT_EQ(logout.events, QStringList({"loading", "failure"}));
        EXPECT_FALSE(done);
    }
}

TEST_F(AccountCalls, UpdateCheckReadsTheOfferUnderData)
{
    const struct {
        const char *optional;
        bool isOptional;
    } cases[] = {{"1", true}, {"true", false}, {"0", false}, {"\"1\"", false}};
    for (const auto &c : cases) {
        replyAt(QStringLiteral("/app-updates"), 200,
                QByteArrayLiteral(R"({"message": "new", "data": {"id": "u7", "seller_id": "s", "store_url": "https://store.test",
                   "direct_url": "https://dl.test/v.dmg", "type": "MACOS", "version": "2.5.0", "is_optional": )")
                    + c.optional + "}}");
        std::optional<AppUpdateRp> reply;
        Report report;
        AppUpdateRq request{QStringLiteral("MACOS"), QStringLiteral("2.4.0")};
        runTask(repository.appUpdate(request, report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
        ASSERT_TRUE(reply) << c.optional;
        EXPECT_EQ(reply->isOptional, c.isOptional) << c.optional;
        // An absent description becomes "/n".
        EXPECT_EQ(reply->description, "/n") << "absent description";
        EXPECT_EQ(reply->code, 200);
        EXPECT_EQ(reply->message, QStringLiteral("new"));
        // toJson writes the offer without description or message, with is_optional as a boolean.
        EXPECT_EQ(
            reply->toJson().dump(),
            std::string(
                R"({"id":"u7","seller_id":"s","store_url":"https://store.test","direct_url":"https://dl.test/v.dmg","is_optional":)")
                + (c.isOptional ? "true" : "false") + R"(,"type":"MACOS","version":"2.5.0"})");
        // The request sends type then version as query parameters.
        EXPECT_EQ(lastRequest().query, QStringLiteral("type=MACOS&version=2.4.0"));
    }
    // A "+" in the version is sent encoded, so the service does not read it as a space.
    AppUpdateRq plusVersion{QStringLiteral("MACOS"), QStringLiteral("2.4.0+7 b&c")};
    runTask(repository.appUpdate(plusVersion, nullptr, nullptr, nullptr));
    // "+" and "&" arrive percent-encoded; the space shows as a space because the service records
    // the query decoded.
    EXPECT_EQ(lastRequest().query, QStringLiteral("type=MACOS&version=2.4.0%2B7 b%26c"))
        << "as the stand-in shows it, spaces decoded";
    // A 202 is still a success, with the status kept in code and the description read under data.
    replyAt(QStringLiteral("/app-updates"), 202, R"({"data": {"description": "fixes"}})");
    std::optional<AppUpdateRp> accepted;
    Report acceptance;
    runTask(repository.appUpdate(AppUpdateRq{}, nullptr, nullptr, acceptance.onSuccess(accepted)));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->code, 202);
    EXPECT_EQ(accepted->description, "fixes");

    // An "error" key turns a 200 into a failure carrying that text.
    replyAt(QStringLiteral("/app-updates"), 200, R"({"error": "unknown platform", "data": {"id": "x"}})");
    Report refused;
    runTask(repository.appUpdate(AppUpdateRq{}, refused.onFailure(), nullptr, nullptr));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->message, QStringLiteral("unknown platform"));
}

TEST_F(AccountCalls, PasswordChangeRefusalCarriesTheServiceMessage)
{
    // The new password is sent twice, as password and confirmation.
    const ChangePasswordRq request{QStringLiteral("old"), QStringLiteral("new-1"), QStringLiteral("new-1")};
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> message;
        const char *event;
    } cases[] = {
        {200, R"({"message": "Password changed"})", QStringLiteral("Password changed"), "success"},
        {200, R"({"error": "Too weak"})", QStringLiteral("Too weak"), "failure"},
        {422, R"({"message": "Current password is wrong"})", QStringLiteral("Current password is wrong"), "failure"},
        {422, R"({"errors": {}})", std::nullopt, "failure"},
        {500, "oops", std::nullopt, "failure"},
    };
    for (const auto &c : cases) {
        replyAt(QStringLiteral("/change-password"), c.status, c.body);
        Report report;
        std::optional<ChangePasswordRp> reply;
        runTask(
            repository.changePassword(request, report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
        ASSERT_EQ(report.events, QStringList({"loading", QString::fromLatin1(c.event)})) << c.body.constData();
        // The message is taken from whichever side fired; code stays empty for every case.
        const BaseModel &model = reply ? static_cast<const BaseModel &>(*reply) : *report.failure;
        EXPECT_EQ(model.message, c.message) << c.body.constData();
        EXPECT_FALSE(model.code);
    }
    // Key names of the password change body, in the order sent.
    EXPECT_EQ(bodyOf(lastRequest()).dump(),
              R"({"current_password":"old","password":"new-1","password_confirmation":"new-1"})");
}

TEST_F(AccountCalls, MessageRepliesAndTheirBodies)
{
    const struct {
        const char *path;
        // Each entry runs one repository call with the given Report and optional, returning the
        // task so the loop can run it.
        std::function<QCoro::Task<void>(Report &, std::optional<JustMessageRp> &)> run;
        const char *body; // the request body, "" for none
    } calls[] = {
        {"/logout",
         [this](Report &r, auto &reply) {
             return repository.logout(r.onFailure(), r.onLoading(service), r.onSuccess(reply));
         },
         ""},
        {"/terminate-exact-session",
         [this](Report &r, auto &reply) {
             return repository.terminateExactSession(QStringLiteral("sess-9"), r.onFailure(), r.onLoading(service),
                                                     r.onSuccess(reply));
         },
         R"({"session_id":"sess-9"})"},
        {"/terminate-other-session",
         [this](Report &r, auto &reply) {
             return repository.terminatedOtherSessions(r.onFailure(), r.onLoading(service), r.onSuccess(reply));
         },
         ""},
        {"/mark-notification-as-read",
         [this](Report &r, auto &reply) {
             return notifications.markNotificationAsRead(QStringLiteral("n-4"), r.onFailure(), r.onLoading(service),
                                                         r.onSuccess(reply));
         },
         R"({"notification_id":"n-4"})"},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.path);
        // Each call is tried three ways on its own path: success, an "error" reply, and bodies
        // that are not a usable message.
        replyAt(QLatin1String(call.path), 200, R"({"message": "done"})");
        Report ok;
        std::optional<JustMessageRp> reply;
        runTask(call.run(ok, reply));
        ASSERT_EQ(ok.events, QStringList({"loading", "success"}));
        EXPECT_EQ(reply->message, QStringLiteral("done"));
        EXPECT_EQ(lastRequest().method, QStringLiteral("POST"));
        // Calls without an argument send an empty body; the others send one JSON key.
        EXPECT_EQ(lastRequest().body, QByteArray(call.body));
        // Every message call carries the session bearer.
        EXPECT_EQ(lastRequest().header("Authorization"), QByteArray("Bearer tok-before"));

        // When both keys are present, "error" wins and the call fails with its text.
        replyAt(QLatin1String(call.path), 200, R"({"error": "session expired", "message": "ignored"})");
        Report refused;
        std::optional<JustMessageRp> none;
        runTask(call.run(refused, none));
        ASSERT_EQ(refused.events, QStringList({"loading", "failure"}));
        EXPECT_EQ(refused.failure->message, QStringLiteral("session expired"));

        // A body that is not an object, or an "error" that is not a string, fails without a
        // message.
        for (const QByteArray &body : {QByteArray("[]"), QByteArray(R"({"error": {"code": 1}})")}) {
            replyAt(QLatin1String(call.path), 200, body);
            Report odd;
            runTask(call.run(odd, none));
            EXPECT_EQ(odd.events, QStringList({"loading", "failure"})) << body.constData();
            EXPECT_FALSE(odd.failure->message);
        }
    }
}

TEST_F(AccountCalls, TrafficIsSentAsNumbersWithoutLoading)
{
    replyAt(QStringLiteral("/update-traffic-usage"), 200, R"({"message": "saved"})");
    Report report;
    std::optional<JustMessageRp> reply;
    // Takes failure, then success, then the uplink and downlink amounts; there is no loading
    // callback, so only success is recorded.
    runTask(repository.sendTrafficToServer(report.onFailure(), report.onSuccess(reply), 12.5, 3072));
    EXPECT_EQ(report.events, QStringList({"success"}));
    const json::Json body = bodyOf(lastRequest());
    // The integer 3072 is sent as the number 3072.0, not as a string.
    EXPECT_EQ(body.dump(), R"({"used_uplink_traffic_amount":12.5,"used_downlink_traffic_amount":3072.0})");
    EXPECT_TRUE(body["used_downlink_traffic_amount"].is_number());

    replyAt(QStringLiteral("/update-traffic-usage"), 500, "{}");
    Report failed;
    // A 500 fails the traffic call.
    runTask(repository.sendTrafficToServer(failed.onFailure(), failed.onSuccess(reply), 1, 2));
    EXPECT_EQ(failed.events, QStringList({"failure"}));
}

TEST_F(AccountCalls, NotificationListIsReadInOrder)
{
    replyAt(QStringLiteral("/notifications"), 200,
            R"({"notifications": [{"id": "n1", "title": "سلام", "body": "b", "created_at": "2024-05-01 10:00", "is_read": false},
                                  {"id": "n2", "is_read": true}]})");
    Report report;
    std::optional<NotificationListRp> reply;
    runTask(notifications.getNotification(report.onFailure(), report.onLoading(service), report.onSuccess(reply)));
    ASSERT_EQ(report.events, QStringList({"loading", "success"}));
    ASSERT_EQ(reply->notifications->size(), 2u);
    EXPECT_EQ(reply->notifications->at(0).title, "سلام");
    // Fields missing from the reply are written back as null, and is_read is kept.
    EXPECT_EQ(reply->notifications->at(1).toJson().dump(),
              R"({"id":"n2","title":null,"body":null,"created_at":null,"is_read":true})");
    EXPECT_EQ(lastRequest().method, QStringLiteral("GET"));

    // A null list reads as absent, not as empty, and toJson then writes no key for it.
    replyAt(QStringLiteral("/notifications"), 200, R"({"notifications": null})");
    std::optional<NotificationListRp> empty;
    Report second;
    runTask(notifications.getNotification(nullptr, nullptr, second.onSuccess(empty)));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->notifications);
    EXPECT_EQ(empty->toJson().dump(), "{}");
}

// The stand-in a local run starts answers each call of the client as the
// service does (its method, its query or body keys): every button of the
// trial reaches an answer, the devices screen's two sign-outs among them.
TEST_F(AccountCalls, EveryCallSucceedsAgainstTheServiceOfTheLocalRun)
{
    // Sets the service up from the fixtures to answer each route the way the real service does,
    // checking the method and query or body keys.
    ASSERT_TRUE(tools::serveLikeTheService(service, QStringLiteral(VELMORANT_STANDIN_FIXTURES), settingsKey(),
                                           settingsIv(), "https://localhost"));
    // Calls go straight to AppService, with no repository callbacks; each call is judged by its
    // task's succeeded().
    AppService &api = *repository.service();
    const struct {
        const char *path;
        std::function<bool()> run;
    } calls[] = {
        {"/login", [&] { return runTask(api.login(aliceSignIn())).succeeded(); }},
        {"/dashboard", [&] { return runTask(api.fetchDashboard()).succeeded(); }},
        {"/app-updates",
         [&] {
             return runTask(api.appUpdate({QStringLiteral("MACOS"), QStringLiteral("2.4.0")})).succeeded();
         }},
        {"/change-password",
         [&] {
             return runTask(api.changePassword({QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new")}))
                 .succeeded();
         }},
        {"/notifications", [&] { return runTask(api.getAllNotifications()).succeeded(); }},
        {"/mark-notification-as-read",
         [&] { return runTask(api.markNotificationAsRead(QStringLiteral("n-1"))).succeeded(); }},
        {"/refresh-status", [&] { return runTask(api.refreshStatus()).succeeded(); }},
        {"/terminate-exact-session",
         [&] { return runTask(api.terminateExactSession(QStringLiteral("d-2"))).succeeded(); }},
        {"/terminate-other-session", [&] { return runTask(api.terminatedOtherSessions()).succeeded(); }},
        {"/update-traffic-usage", [&] { return runTask(api.sendTrafficToServer(1.5, 20)).succeeded(); }},
        {"/logout", [&] { return runTask(api.logout()).succeeded(); }},
    };
    QSet<QString> called;
    for (const auto &call : calls) {
        // On failure the message names the path that was actually requested.
        EXPECT_TRUE(call.run()) << call.path << ": " << service.requests().back().path.toStdString();
        // Records the path without the API prefix, to compare with the route table.
        called.insert(service.requests().back().path.mid(kApi.size()));
    }
    QSet<QString> routed;
    for (const tools::ServiceRoute &route : tools::serviceRoutes())
        routed.insert(route.path);
    // The paths called equal the routes served: every route is reached and no call goes to a path
    // without a route.
    EXPECT_EQ(called, routed) << "every route is called once above";
}
