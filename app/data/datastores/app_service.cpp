#include "data/datastores/app_service.h"

#include "core/config/http_config.h"
#include "core/config/local_storage.h"
#include "core/constant/endpoints.h"
#include "core/json/parse.h"
#include "core/localization/localization.h"
#include "core/utils/app_print.h"
#include "core/utils/cipher.h"
#include "core/utils/in_turns.h"
#include "data/datastores/dashboard_payload.h"
#include "data/models/rp/login_rp/dashboard_reader.h"

#include <QCoro/QCoroTimer>

#include <zlib.h>

#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmorant {

std::shared_ptr<HttpClient> &AppService::httpClient = *new std::shared_ptr<HttpClient>;
std::shared_ptr<CancelToken> &AppService::cancelToken =
    *new std::shared_ptr<CancelToken>(std::make_shared<CancelToken>());

void AppService::cancelRunningCalls()
{
    // Replaced before the old one fires, so whatever reacts to the cancellation
    // already calls with the new handle.
    const auto running = std::exchange(cancelToken, std::make_shared<CancelToken>());
    running->cancel();
}

AppServiceNotifier *appServiceNotifier()
{
    static auto *const notifier = new AppServiceNotifier;
    return notifier;
}

namespace {

using json::Json;

// A call made before the account client is built.
class NoClientError : public std::runtime_error {
public:
    NoClientError() : std::runtime_error("the account client is not built") {}
};

void writeFailure(const QString &text)
{
    Q_EMIT appServiceNotifier()->failureLine(text);
}

BaseModel failed()
{
    BaseModel model;
    model.hasError = true;
    return model;
}

Json replyObject(const QByteArray &body)
{
    Json object = json::parseOrDiscarded(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (object.is_discarded() || !object.is_object())
        throw json::JsonTypeError("the reply is not a JSON object");
    return object;
}

// A failure's text for the log: the reply readers' and decoders' own texts
// name only a key or a step; any other may quote the reply, which can hold
// credentials.
QString failureText(const std::exception &error)
{
    if (dynamic_cast<const json::JsonTypeError *>(&error) || dynamic_cast<const PayloadError *>(&error)
        || dynamic_cast<const NoClientError *>(&error) || dynamic_cast<const json::LimitError *>(&error))
        return QString::fromUtf8(error.what());
    return QStringLiteral("the reply could not be read");
}

// Unpacks gzip a piece per call. Stops as soon as the output would pass
// `limit`: a small payload of zeros must not ask for gigabytes.
class Gunzip {
public:
    Gunzip(QByteArray compressed, qsizetype limit) : m_compressed(std::move(compressed)), m_limit(limit)
    {
        if (inflateInit2(&m_stream, 16 + MAX_WBITS) != Z_OK)
            throw PayloadError("the payload cannot be decompressed");
        m_stream.next_in = reinterpret_cast<Bytef *>(m_compressed.data());
        m_stream.avail_in = static_cast<uInt>(m_compressed.size());
        // The size the stream's trailer gives, within the limit: the text is
        // never moved to a larger place as it grows, which touches every page
        // of the new place in one turn.
        if (m_compressed.size() >= 18) {
            const auto *end = reinterpret_cast<const unsigned char *>(m_compressed.constData() + m_compressed.size());
            const quint32 size =
                quint32(end[-4]) | quint32(end[-3]) << 8 | quint32(end[-2]) << 16 | quint32(end[-1]) << 24;
            m_out.reserve(static_cast<std::size_t>(std::min<qsizetype>(size, m_limit)));
        }
    }
    ~Gunzip() { inflateEnd(&m_stream); }
    Gunzip(const Gunzip &) = delete;
    Gunzip &operator=(const Gunzip &) = delete;

    // Up to `pieces` pieces of 16 KiB; true at the stream's end.
    bool step(std::size_t pieces)
    {
        char buffer[16384];
        for (std::size_t piece = 0; piece < pieces && m_status == Z_OK; ++piece) {
            m_stream.next_out = reinterpret_cast<Bytef *>(buffer);
            m_stream.avail_out = sizeof buffer;
            m_status = inflate(&m_stream, Z_NO_FLUSH);
            const auto produced = static_cast<qsizetype>(sizeof buffer - m_stream.avail_out);
            if (produced > m_limit - static_cast<qsizetype>(m_out.size()))
                throw PayloadError("the payload is larger than the dashboard's limit");
            m_out.append(buffer, produced);
        }
        if (m_status == Z_OK)
            return false;
        // Anything short of the stream's end (bad header, bad data, cut short) fails.
        if (m_status != Z_STREAM_END)
            throw PayloadError("the payload is not gzip");
        return true;
    }

    // The JSON text: read as UTF-8, as the dashboard's names come in Persian,
    // Arabic and Chinese.
    std::string takeUtf8()
    {
        if (!QByteArrayView(m_out.data(), static_cast<qsizetype>(m_out.size())).isValidUtf8())
            return QString::fromUtf8(m_out.data(), static_cast<qsizetype>(m_out.size())).toStdString();
        return std::move(m_out);
    }

private:
    QByteArray m_compressed;
    qsizetype m_limit;
    z_stream m_stream{};
    int m_status = Z_OK;
    std::string m_out;
};

QByteArray gzipOf(const QString &text)
{
    const auto compressed = QByteArray::fromBase64Encoding(text.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!compressed || compressed.decoded.isEmpty())
        throw PayloadError("the decrypted payload is not base64");
    return compressed.decoded;
}

// Strict base64, as QByteArray::fromBase64Encoding with
// AbortOnBase64DecodingErrors reads the whole, a slice per call: slices of
// whole quanta decode to the whole's bytes when padding stands in the last
// slice only.
class Base64Slices {
public:
    explicit Base64Slices(QByteArrayView text) : m_text(text) {}
    bool atEnd() const { return m_at >= m_text.size(); }
    // About `characters` more decoded; null when they are no base64.
    std::optional<QByteArray> next(qsizetype characters)
    {
        qsizetype size = m_text.size() - m_at;
        if (size > characters)
            size = std::max<qsizetype>(characters / 4 * 4, 4);
        const QByteArrayView slice = m_text.sliced(m_at, size);
        m_at += size;
        if (!atEnd() && slice.contains('='))
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(slice.data(), slice.size()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return std::move(decoded.decoded);
    }

private:
    QByteArrayView m_text;
    qsizetype m_at = 0;
};

// The payload's text whose base64 does not read: the whole reply is read
// again the way any other shape is, for the failure that reading gives.
struct PayloadTextUnread {};

// The payload's text to its gzip bytes a slice per call: base64, AES-CBC
// under the settings key pair (decrypt), base64 again (gzipOf), with their
// failures. Every array is made at its full size first and filled as it
// goes: a large reply touches a slice of fresh memory a call, not all of it.
class PayloadDecoder {
public:
    explicit PayloadDecoder(QByteArrayView text) : m_outer(text), m_aes(aesOf(KeyProvider()))
    {
        m_plain.reserve(text.size() / 4 * 3 + 3 + 2 * cipher::kBlockSize);
    }

    // About `characters` more; true once the gzip bytes are whole.
    bool step(qsizetype characters)
    {
        if (!m_inner) {
            decryptSome(characters);
            return false;
        }
        const std::optional<QByteArray> piece = m_inner->next(characters);
        if (!piece)
            throw PayloadError("the decrypted payload is not base64");
        m_gzip += *piece;
        if (!m_inner->atEnd())
            return false;
        if (m_gzip.isEmpty())
            throw PayloadError("the decrypted payload is not base64");
        return true;
    }
    QByteArray takeGzip() { return std::exchange(m_gzip, QByteArray()); }

private:
    static cipher::AesStream aesOf(const KeyProvider &keys)
    {
        return cipher::AesStream(cipher::AesStream::Mode::cbcDecrypt, keys.ENCRYPT_KEY().toUtf8(),
                                 keys.ENCRYPT_KEY_IV().toUtf8());
    }
    // Appends the cipher's output for `piece` (or its end) to the plain text.
    void decrypted(const std::optional<QByteArray> &piece)
    {
        const qsizetype at = m_plain.size();
        m_plain.resize(at + (piece ? piece->size() : 0) + cipher::kBlockSize);
        const std::optional<qsizetype> written =
            piece ? m_aes.update(*piece, m_plain.data() + at) : m_aes.finish(m_plain.data() + at);
        if (!written)
            throw PayloadError("the account payload does not decrypt with the settings key");
        m_plain.resize(at + *written);
    }
    void decryptSome(qsizetype characters)
    {
        const std::optional<QByteArray> piece = m_outer.next(characters);
        if (!piece)
            throw PayloadTextUnread{};
        m_cipherBytes += piece->size();
        decrypted(piece);
        if (!m_outer.atEnd())
            return;
        if (m_cipherBytes == 0)
            throw PayloadError("the account payload is not base64");
        decrypted(std::nullopt);
        m_inner.emplace(m_plain);
        m_gzip.reserve(m_plain.size() / 4 * 3 + 3);
    }

    Base64Slices m_outer;
    cipher::AesStream m_aes;
    qsizetype m_cipherBytes = 0;
    QByteArray m_plain;
    std::optional<Base64Slices> m_inner;
    QByteArray m_gzip;
};

// The payload's text when the reply is exactly {"data":"..."} (JSON white
// space around its parts) and the text holds no quote or backslash to undo:
// then it stands in the reply as it is, and needs no parse of the reply.
std::optional<QByteArrayView> plainPayloadText(const QByteArray &body)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    QByteArrayView rest(body);
    const auto skip = [&] {
        while (!rest.isEmpty() && space(rest.front()))
            rest = rest.sliced(1);
        while (!rest.isEmpty() && space(rest.back()))
            rest.chop(1);
    };
    const auto take = [&](QByteArrayView head, QByteArrayView tail) {
        skip();
        if (!rest.startsWith(head) || !rest.endsWith(tail) || rest.size() < head.size() + tail.size())
            return false;
        rest = rest.sliced(head.size(), rest.size() - head.size() - tail.size());
        return true;
    };
    if (!take("{", "}") || !take("\"data\"", "") || !take(":", "") || !take("\"", "\""))
        return std::nullopt;
    // A quote or backslash inside is read by the reply's parse; any other
    // character that is no base64 fails the same way in both readings.
    if (rest.contains('"') || rest.contains('\\'))
        return std::nullopt;
    return rest;
}

// Servers read per call of the dashboard reader, between looks at the clock:
// one whole sing-box configuration takes a fraction of a millisecond.
constexpr std::size_t kServersPerStep = 8;
// Tokens parsed per call, between looks at the clock.
constexpr std::size_t kTokensPerStep = 4096;
// Values of a used or refused document freed per call, between looks at the clock.
constexpr std::size_t kValuesFreedPerStep = 4096;
// Pieces of 16 KiB unpacked per call, between looks at the clock.
constexpr std::size_t kGzipPiecesPerStep = 8;
// Characters of the payload's base64 layers decoded per call, between looks at the clock.
constexpr qsizetype kPayloadCharactersPerStep = 64 * 1024;

// One slice of the payload's JSON; its failures as the payload's.
bool parseSome(json::SteppedParse &parse)
{
    try {
        return parse.step(kTokensPerStep);
    } catch (const json::LimitError &error) {
        throw PayloadError(std::string("the payload is beyond the dashboard's limits: ") + error.what());
    } catch (const Json::exception &) {
        throw PayloadError("the payload is not JSON");
    }
}

} // namespace

// Spread over turns of the loop: a large dashboard would otherwise hold the
// window still for the whole of its reading.
QCoro::Task<LoginRp> DashboardPayload::readReply(QByteArray body)
{
    LoginRp rp;
    rp.hasError = false;
    rp.message = QString();
    QByteArray gzip;
    if (const std::optional<QByteArrayView> text = plainPayloadText(body)) {
        try {
            PayloadDecoder decode(*text);
            co_await inTurns([&decode] { return decode.step(kPayloadCharactersPerStep); });
            gzip = decode.takeGzip();
        } catch (const PayloadTextUnread &) {
        }
    }
    if (gzip.isEmpty()) {
        const Json object = replyObject(body);
        const auto payload = object.find("data");
        if (payload == object.end() || !payload->is_string())
            throw PayloadError("the reply carries no payload text");
        gzip = gzipOf(decrypt(QString::fromStdString(payload->get<std::string>())));
    }
    std::string text;
    {
        Gunzip unpack(std::move(gzip), AppService::dashboardJsonLimit);
        co_await inTurns([&unpack] { return unpack.step(kGzipPiecesPerStep); });
        text = unpack.takeUtf8();
    }
    // The parsed document holds up to millions of values: whether read or
    // refused, it is freed over turns as well.
    json::SlicedRelease used;
    std::exception_ptr failure;
    json::SteppedParse parse(std::move(text), limits());
    try {
        co_await inTurns([&parse] { return parseSome(parse); });
    } catch (...) {
        failure = std::current_exception();
        used = parse.abandon();
    }
    if (!failure) {
        Json dashboard = parse.take();
        if (!dashboard.is_object())
            throw PayloadError("the payload is not a JSON object");
        DashboardReader reader(std::move(dashboard), [&rp](const std::string &token) { rp.token = token; });
        try {
            co_await inTurns([&reader] { return reader.step(kServersPerStep); });
            rp.data = reader.take();
        } catch (...) {
            failure = std::current_exception();
        }
        used.add(reader.takeSource());
    }
    co_await inTurns([&used] { return used.step(kValuesFreedPerStep); });
    if (failure)
        std::rethrow_exception(failure);
    // Handed over at the start of a turn: applying the dashboard and building
    // the screens it opens do not share a turn with the last slice read.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return rp;
}

namespace {

// The device-limit refusal: the controller's path runs when the body can be read.
void restrictDevices(const HttpResponse &response)
{
    try {
        const OverflowDevices overflow = OverflowDevices::fromJson(replyObject(response.body));
        Q_EMIT appServiceNotifier()->deviceLimit(overflow);
    } catch (const std::exception &error) {
        appPrint(logAccount(), QStringLiteral("device limit: ") + failureText(error));
    }
}

BaseModel payloadFailure(const HttpError &error, bool isSignIn)
{
    BaseModel model = failed();
    const std::optional<int> status = error.response ? std::optional<int>(error.response->statusCode) : std::nullopt;
    if (status == 403) {
        restrictDevices(*error.response);
        model.message = QStringLiteral("overFlowDevicesState");
        if (isSignIn)
            model.code = 403;
        return model;
    }
    if (!isSignIn)
        return model;
    if (status == 422) {
        model.message = Localization::tr(QStringLiteral("emailOrPassInvalid"));
        model.code = 422;
        return model;
    }
    model.message = QStringLiteral("Network error");
    model.code = status;
    return model;
}

BaseModel plainFailure(const HttpError &)
{
    return failed();
}

// A refused password change tells why in its body's "message".
BaseModel passwordFailure(const HttpError &error)
{
    BaseModel model = failed();
    if (!error.response)
        return model;
    const Json object = Json::parse(error.response->body.constBegin(), error.response->body.constEnd(), nullptr, false);
    if (object.is_object()) {
        const auto message = object.find("message");
        if (message != object.end() && message->is_string())
            model.message = QString::fromStdString(message->get<std::string>());
    }
    return model;
}

template <class Reply>
Reply readJsonReply(const HttpResponse &response)
{
    return Reply::fromJson(replyObject(response.body));
}

} // namespace

const json::Limits &DashboardPayload::limits()
{
    static const json::Limits bounds = [] {
        json::Limits made;
        made.depth = depthLimit;
        made.values = valueLimit;
        made.stringBytes = textLimit;
        made.members = memberLimit;
        made.elements = elementLimit;
        made.countedKey = "servers";
        made.countedElements = serverLimit;
        return made;
    }();
    return bounds;
}

Json AppService::_decompressDashboard(const QString &text, qsizetype limit)
{
    Gunzip unpack(gzipOf(text), limit);
    unpack.step(std::numeric_limits<std::size_t>::max());
    const std::string utf8 = unpack.takeUtf8();
    Json object;
    try {
        object = json::parseOrDiscarded(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())),
                                        DashboardPayload::limits());
    } catch (const json::LimitError &error) {
        throw PayloadError(std::string("the payload is beyond the dashboard's limits: ") + error.what());
    }
    if (object.is_discarded())
        throw PayloadError("the payload is not JSON");
    if (!object.is_object())
        throw PayloadError("the payload is not a JSON object");
    return object;
}

QCoro::Task<HttpResult> AppService::send(QByteArray method, QUrl address, std::optional<Json> body, bool shared)
{
    const std::shared_ptr<HttpClient> client = httpClient;
    if (!client)
        throw NoClientError();
    HttpRequest request;
    request.method = method;
    request.url = address;
    if (body)
        request.body = QByteArray::fromStdString(body->dump());
    std::shared_ptr<CancelToken> cancel = shared ? cancelToken : nullptr;
    HttpResult result = co_await client->send(std::move(request), std::move(cancel));
    co_return result;
}

template <class Reply>
QCoro::Task<ApiResult<Reply>> AppService::call(QByteArray method, QString address, std::optional<Json> body, bool shared)
{
    return call<Reply>(std::move(method), QUrl(address), std::move(body), shared, readJsonReply<Reply>, plainFailure);
}

template <class Reply>
QCoro::Task<ApiResult<Reply>> AppService::call(QByteArray method, QUrl address, std::optional<Json> body, bool shared,
                                               ReplyReader<Reply> read, FailureMapper onFailure)
{
    ApiResult<Reply> result{failed()};
    try {
        const HttpResult reply = co_await send(std::move(method), std::move(address), std::move(body), shared);
        if (reply.ok()) {
            result.value = read(*reply.response);
        } else {
            writeFailure(reply.error->message);
            result.value = onFailure(*reply.error);
        }
    } catch (const std::exception &error) {
        writeFailure(failureText(error));
    }
    co_return result;
}

// As call(), with the reply read over turns of the loop.
QCoro::Task<ApiResult<LoginRp>> AppService::payloadCall(QByteArray method, QUrl address, std::optional<Json> body,
                                                        bool isSignIn)
{
    ApiResult<LoginRp> result{failed()};
    try {
        const HttpResult reply = co_await send(std::move(method), std::move(address), std::move(body), true);
        if (reply.ok()) {
            result.value = co_await DashboardPayload::readReply(reply.response->body);
        } else {
            writeFailure(reply.error->message);
            result.value = payloadFailure(*reply.error, isSignIn);
        }
    } catch (const std::exception &error) {
        writeFailure(failureText(error));
    }
    co_return result;
}

QCoro::Task<ApiResult<LoginRp>> AppService::login(LoginRq request)
{
    const std::optional<Json> body = co_await request.toJson();
    const QUrl address(EndPoints::LOGIN());
    const QByteArray method = "POST";
    ApiResult<LoginRp> result = co_await payloadCall(method, address, body, true);
    co_return result;
}

QCoro::Task<ApiResult<LoginRp>> AppService::fetchDashboard()
{
    QUrl address(EndPoints::DASHBOARD());
    // The push-notification token: this client never obtains one.
    address.setQuery(QStringLiteral("fcm_token="));
    const QByteArray method = "GET";
    const std::optional<Json> noBody;
    ApiResult<LoginRp> result = co_await payloadCall(method, address, noBody, false);
    co_return result;
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::logout()
{
    return call<JustMessageRp>("POST", EndPoints::LOGOUT(), std::nullopt, false);
}

QCoro::Task<ApiResult<AppUpdateRp>> AppService::appUpdate(AppUpdateRq request)
{
    QUrl address(EndPoints::APP_UPDATES());
    address.setQuery(request.toQuery());
    const ReplyReader<AppUpdateRp> read = [](const HttpResponse &response) {
        AppUpdateRp rp = readJsonReply<AppUpdateRp>(response);
        rp.code = response.statusCode;
        return rp;
    };
    return call<AppUpdateRp>("GET", address, std::nullopt, true, read, plainFailure);
}

QCoro::Task<ApiResult<ChangePasswordRp>> AppService::changePassword(ChangePasswordRq request)
{
    const QUrl address(EndPoints::CHANGE_PASSWORD());
    return call<ChangePasswordRp>("POST", address, request.toJson(), true, readJsonReply<ChangePasswordRp>,
                                  passwordFailure);
}

QCoro::Task<ApiResult<NotificationListRp>> AppService::getAllNotifications()
{
    return call<NotificationListRp>("GET", EndPoints::NOTIFICATIONS(), std::nullopt, true);
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::markNotificationAsRead(QString notificationId)
{
    Json body = Json::object();
    body["notification_id"] = notificationId.toStdString();
    return call<JustMessageRp>("POST", EndPoints::MARK_NOTIFICATION_AS_READ(), body, true);
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::refreshStatus()
{
    const QUrl address(EndPoints::REFRESH_STATUS());
    const ReplyReader<JustMessageRp> read = [](const HttpResponse &response) {
        JustMessageRp rp;
        rp.hasError = response.statusCode != 200;
        rp.message = rp.hasError ? QStringLiteral("Nokay") : QStringLiteral("Okay");
        return rp;
    };
    return call<JustMessageRp>("POST", address, std::nullopt, false, read, plainFailure);
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::terminateExactSession(QString sessionId)
{
    Json body = Json::object();
    body["session_id"] = sessionId.toStdString();
    return call<JustMessageRp>("POST", EndPoints::TERMINATE_EXACT_SESSION(), body, true);
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::terminatedOtherSessions()
{
    return call<JustMessageRp>("POST", EndPoints::TERMINATE_OTHER_SESSION(), std::nullopt, true);
}

QCoro::Task<ApiResult<JustMessageRp>> AppService::sendTrafficToServer(double uplink, double downlink)
{
    Json body = Json::object();
    body["used_uplink_traffic_amount"] = uplink;
    body["used_downlink_traffic_amount"] = downlink;
    return call<JustMessageRp>("POST", EndPoints::UPDATE_TRAFFIC_USAGE(), body, false);
}

} // namespace velmorant
