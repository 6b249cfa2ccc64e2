/*
 * Parses share links (vless, trojan, vmess, socks, http, shadowsocks) into a V2rayLinkModel. It
 * also wraps a model, or a custom outbound JSON, into a V2rayCoreConfig with fixed local inbounds
 * and a catch-all routing rule. Small string helpers split the link at its first separators and
 * throw LinkParseError when a required one is missing; each parser fills the model's text fields
 * and then passes the model through checked(). Numbers stay as text in the model and are parsed by
 * number() where they are checked or used, so wrapLinkModelToV2rayCore can itself throw
 * LinkParseError for a malformed port, level or alterId.
 */
#include "core/plugin_port/v2ray/link_parser.h"

#include "core/json/parse.h"
#include "core/plugin_port/v2ray/stream_settings.h"
#include "core/utils/app_print.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace velmorant {

using namespace v2ray;
using json::Json;

namespace {

// The text after the first `separator`; a link without it is malformed.
std::string after(const std::string &text, const std::string &separator, const char *what)
{
    const auto at = text.find(separator);
    if (at == std::string::npos)
        throw LinkParseError(std::string("link without ") + what);
    return text.substr(at + separator.size());
}

// The text before the first `separator`, or all of it.
std::string before(const std::string &text, const std::string &separator)
{
    // A missing separator gives npos, and substr(0, npos) keeps the whole text.
    return text.substr(0, text.find(separator));
}

struct HostPort {
    std::string host;
    std::string port;
};

// HOST:PORT or [IPV6]:PORT, followed by anything from "?" on. A "[" later on
// (in the query) does not make the address a bracketed one.
HostPort hostAndPort(const std::string &text)
{
    // Example: "[::1]:443?x=1" gives host "::1" and port "443", and "h:80?a=1" gives "h" and "80".
    // The port can come out empty, as from "h:?a=1"; checked() then refuses it.
    HostPort out;
    if (text.starts_with('[')) {
        out.host = before(after(text, "[", "address"), "]");
        // Nothing may stand between the bracket and the port.
        const std::string tail = after(text, "]", "closing bracket");
        if (!tail.starts_with(':'))
            throw LinkParseError("link with text between the address and its port");
        out.port = before(tail.substr(1), "?");
    } else {
        out.host = before(text, ":");
        out.port = before(after(text, ":", "port"), "?");
    }
    if (out.host.empty())
        throw LinkParseError("link without address");
    return out;
}

// Calls `take` with each KEY=VALUE of the query; a value keeps any "=" it holds.
void readQuery(const std::string &query, const std::function<void(const std::string &, const std::string &)> &take)
{
    std::string::size_type start = 0;
    // Using `<=` lets the part after the final '&' be read; a part that ends at the end of the
    // text sets start past the size, which ends the loop. Empty parts, as in "a=1&&b=2", are
    // skipped, and "k=a=b" gives key "k" and value "a=b". Values are passed on as they are,
    // without percent-decoding.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string part = query.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        const auto equals = part.find('=');
        if (equals == std::string::npos)
            throw LinkParseError("link query part without \"=\"");
        take(part.substr(0, equals), part.substr(equals + 1));
    }
}

// Standard or URL-safe alphabet, padding required, then UTF-8.
std::string base64Text(const std::string &encoded, const char *what)
{
    QByteArray data = QByteArray::fromStdString(encoded);
    // URL-safe letters are mapped to the standard alphabet first, so both alphabets decode the
    // same way. A length that is not a multiple of four, as unpadded text gives, is refused.
    data.replace('-', '+').replace('_', '/');
    if (data.isEmpty() || data.size() % 4 != 0)
        throw LinkParseError(std::string(what) + " is not padded Base64");
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw LinkParseError(std::string(what) + " is not Base64");
    // The decoder is stateless, so a single decode sees the whole text and an invalid or truncated
    // sequence sets hasError().
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        throw LinkParseError(std::string(what) + " is not UTF-8");
    return text.toStdString();
}

// A link is text: bytes that are not UTF-8 could not be written as JSON.
const std::string &utf8Link(const std::string &link)
{
    const QByteArray bytes = QByteArray::fromStdString(link);
    // Invalid UTF-8 is replaced when it is read into a QString, so the round trip changes the
    // bytes and the link is refused. The same reference is returned so the call can sit inside
    // after().
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        throw LinkParseError("link is not UTF-8 text");
    return link;
}

using M = V2rayLinkModel;

// The query keys of vless and trojan links, and whether their values are percent-encoded.
struct QueryKey {
    const char *key;
    std::optional<std::string> M::*member;
    bool decoded;
};

// Only alpn, host, path and spx are percent-decoded; the other values are stored exactly as they
// appear in the query.
const QueryKey kTlsLinkKeys[] = {
    {"id", &M::id, false},
    {"mode", &M::mode, false},
    {"security", &M::security, false},
    {"encryption", &M::encryption, false},
    {"pbk", &M::pbk, false},
    {"fp", &M::fp, false},
    {"alpn", &M::alpn, true},
    {"type", &M::type, false},
    {"flow", &M::flow, false},
    {"sni", &M::sni, false},
    {"host", &M::host, true},
    {"path", &M::path, true},
    {"sid", &M::shortId, false},
    {"length", &M::length, false},
    {"interval", &M::interval, false},
    {"packets", &M::packets, false},
    {"password", &M::password, false},
    {"quicSecurity", &M::quicSecurity, false},
    {"key", &M::key, false},
    {"headerType", &M::headerType, false},
    {"seed", &M::seed, false},
    {"spx", &M::spiderX, true},
    {"allowInsecure", &M::allowInsecure, false},
    {"serviceName", &M::serviceName, false},
};

const QueryKey *tlsLinkKey(const std::string &key)
{
    // The map is built once, on the first call. Its string_view keys point into the table's string
    // literals, which last for the whole program. A key that is not in the table gives nullptr,
    // and the parser ignores it.
    static const std::unordered_map<std::string_view, const QueryKey *> byKey = [] {
        std::unordered_map<std::string_view, const QueryKey *> map;
        for (const QueryKey &known : kTlsLinkKeys)
            map.emplace(known.key, &known);
        return map;
    }();
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
}

int number(const std::optional<std::string> &text, int fallback, const char *what, int min, int max)
{
    if (!text)
        return fallback;
    int value = 0;
    const char *end = text->data() + text->size();
    // from_chars rejects a leading '+' and reports overflow. A stop before the end (as in "443x"),
    // an empty text or a value outside min..max throws. For example, port "0" fails the range
    // 1..65535, while an absent port returns the fallback.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || text->empty() || value < min || value > max)
        throw LinkParseError(std::string("link with a malformed ") + what);
    return value;
}

int port(const M &model, int fallback)
{
    return number(model.port, fallback, "port", 1, 65535);
}
int level(const M &model)
{
    return number(model.level, 0, "level", 0, 1 << 30);
}

bool hasControlCharacter(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool emptyText(const std::optional<std::string> &text)
{
    return !text || text->empty();
}

// What no engine can run, refused before the model reaches a configuration:
// no address or one with control characters, a port outside 1..65535, an
// empty user id or password, a transport no engine model knows.
M checked(M model)
{
    if (emptyText(model.add))
        throw LinkParseError("link without address");
    if (hasControlCharacter(*model.add))
        throw LinkParseError("link with control characters in its address");
    // This call only validates: an absent port passes with the fallback 1, and the result is
    // discarded.
    port(model, 1);
    // A model without a protocol is treated as freedom and needs neither an id nor a password.
    switch (model.protocolType.value_or(Protocol::freedom)) {
    case Protocol::vless:
    case Protocol::vmess:
        if (emptyText(model.id))
            throw LinkParseError("link without user id");
        break;
    case Protocol::trojan:
    case Protocol::shadowsocks:
        if (emptyText(model.password))
            throw LinkParseError("link without password");
        break;
    default:
        break;
    }
    if (model.protocolType == Protocol::vless || model.protocolType == Protocol::vmess
        || model.protocolType == Protocol::trojan) {
        try {
            // linkTransport's std::invalid_argument is turned into a LinkParseError, so callers
            // catch a single error type.
            linkTransport(model);
        } catch (const std::invalid_argument &error) {
            throw LinkParseError(error.what());
        }
    }
    return model;
}

} // namespace

V2rayLinkModel _parseTrojanAndVlessUrlToModel(bool isVless, const std::string &link)
{
    M model;
    model.protocolType = isVless ? Protocol::vless : Protocol::trojan;
    const std::string rest = before(after(utf8Link(link), "://", "\"://\""), "#");
    if (rest.find('@') == std::string::npos)
        throw LinkParseError("link without \"@\"");
    // The link is split at the first '@'. The user part before it is percent-decoded into the id
    // for vless or into the password for trojan.
    const HostPort address = hostAndPort(after(rest, "@", "\"@\""));
    model.add = address.host;
    model.port = address.port;
    (isVless ? model.id : model.password) = percentDecoded(before(rest, "@"));

    // after() throws when there is no '?', so a link without a query is refused. Unknown keys are
    // ignored, and a repeated key keeps its last value.
    readQuery(after(rest, "?", "query"), [&model](const std::string &key, const std::string &value) {
        if (const QueryKey *known = tlsLinkKey(key))
            model.*known->member = known->decoded ? percentDecoded(value) : value;
    });
    return checked(std::move(model));
}

V2rayLinkModel parseVlessUrlToModel(const std::string &link)
{
    return _parseTrojanAndVlessUrlToModel(true, link);
}
V2rayLinkModel parseTrojanUrlToModel(const std::string &link)
{
    return _parseTrojanAndVlessUrlToModel(false, link);
}

std::optional<V2rayLinkModel> parseVmessUrlToModel(const std::string &link)
{
    const std::string text = base64Text(after(link, "vmess://", "\"vmess://\""), "vmess link");
    Json decoded;
    try {
        decoded = json::parse(text);
    } catch (const Json::exception &) {
        // Not only syntax: a number too large for a double is the library's out_of_range.
        throw LinkParseError("vmess link does not hold JSON");
    }
    // There are three outcomes: malformed Base64 or JSON throws; a value that is not an object, or
    // one whose fields have the wrong types, gives nullopt (the second case is also logged); and a
    // readable object goes through checked().
    if (!decoded.is_object())
        return std::nullopt;
    M model;
    try {
        model = M::fromJsonVmess(decoded);
    } catch (const json::JsonTypeError &error) {
        appPrint(logConnection(), QStringLiteral("Error decoding JSON: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    return checked(std::move(model));
}

V2rayLinkModel _parseSocksAndHttpToModel(const std::string &link)
{
    M model;
    model.sni = "t";
    model.protocolType = link.starts_with("http") ? Protocol::http : Protocol::socks;
    const std::string rest = after(utf8Link(link), "://", "\"://\"");
    const std::string address = before(rest, "?");
    model.add = before(address, ":");
    model.port = before(after(address, ":", "port"), ":");
    readQuery(after(rest, "?", "query"), [&model](const std::string &key, const std::string &value) {
        if (key == "username")
            model.username = value;
        else if (key == "password")
            model.password = value;
        else if (key == "level")
            model.level = value;
    });
    return checked(std::move(model));
}

V2rayLinkModel parseShadowsocksUrlToModel(const std::string &link)
{
    M model;
    model.sni = "t";
    model.protocolType = Protocol::shadowsocks;
    const std::string rest = before(after(utf8Link(link), "://", "\"://\""), "#");
    // Everything before '@' must be Base64 of "method:password". The password is everything after
    // the first ':', so it may itself contain ':'.
    const std::string user = base64Text(before(rest, "@"), "shadowsocks user information");
    model.method = before(user, ":");
    model.password = after(user, ":", "shadowsocks password");
    HostPort address = hostAndPort(after(rest, "@", "\"@\""));
    model.add = address.host;
    // hostAndPort has already cut at '?', and this cut at '/' turns the "8388/" of
    // "h:8388/?plugin=x" into "8388".
    model.port = before(address.port, "/");
    return checked(std::move(model));
}

std::vector<InBound> v2rayInBound()
{
    std::vector<InBound> inbounds;
    // Two local inbounds, socks on 10808 and http on 10809, each without authentication and each
    // sniffing http, tls and fakedns.
    for (const auto &[tag, port] : {std::pair{"socks", 10808}, std::pair{"http", 10809}}) {
        InBound in;
        in.listen = "127.0.0.1";
        in.port = port;
        in.protocol = tag;
        in.settings = {.auth = "noauth", .udp = true, .allowTransparent = true};
        in.sniffing = Sniffing{
            .destOverride = std::vector<std::string>{"http", "tls", "fakedns"}, .enabled = true, .routeOnly = false};
        in.tag = tag;
        inbounds.push_back(std::move(in));
    }
    return inbounds;
}

V2Routing v2Routing()
{
    // A single rule sends every port to "proxy".
    Rule all("proxy");
    all.port = "0-65535";
    all.enabled = true;
    return V2Routing{.domainStrategy = "AsIs", .rules = std::vector{all}};
}

std::optional<V2rayCoreConfig> wrapLinkModelToV2rayCore(const std::optional<V2rayLinkModel> &model)
{
    if (!model)
        return std::nullopt;
    const M &m = *model;

    OutBound proxy;
    proxy.tag = "proxy";
    // A model without a protocol becomes a freedom outbound with empty settings and no stream
    // settings.
    proxy.protocol = m.protocolType.value_or(Protocol::freedom);
    OutBound::Settings settings;
    switch (proxy.protocol) {
    case Protocol::vless: {
        User user{.id = m.id, .alterId = 0, .security = Security::auto_, .encryption = encryptionWithVal(m.encryption)};
        // Any flow other than the two vision names, including an absent one, becomes Flow::none.
        user.flow = m.flow == "xtls-rprx-vision"          ? Flow::xtls_rprx_vision
                    : m.flow == "xtls-rprx-vision-udp443" ? Flow::xtls_rprx_vision_udp443
                                                          : Flow::none;
        // When the model has no port, the default is 80 for vless and 443 for every other protocol
        // here.
        settings.vnext = std::vector{VNextSetting::VLESS(m.add, port(m, 80), {user})};
        break;
    }
    case Protocol::vmess: {
        // alterId is parsed only here, so a malformed one throws LinkParseError from this wrap
        // rather than from checked().
        User user{.id = m.id, .alterId = number(m.aid, 0, "alterId", 0, 65535), .security = securityWithVal(m.scy)};
        settings.vnext = std::vector{VNextSetting::VMess(m.add, port(m, 443), {user})};
        break;
    }
    case Protocol::trojan:
        settings.servers = std::vector{ServerObject::Trojan(m.add, m.password, port(m, 443))};
        break;
    case Protocol::socks:
        settings.servers = std::vector{ServerObject::Socks(
            m.add, port(m, 443), {User{.username = m.username, .password = m.password, .level = level(m)}})};
        break;
    case Protocol::shadowsocks:
        settings.servers =
            std::vector{ServerObject::Shadowsocks(m.add, m.email, level(m), m.method, m.password, port(m, 443), m.uot)};
        break;
    case Protocol::http:
        settings.servers =
            std::vector{ServerObject::Http(m.add, port(m, 443), {User{.username = m.username, .password = m.password}})};
        break;
    case Protocol::freedom:
    case Protocol::dns:
        break;
    }
    proxy.settings = settings;

    switch (proxy.protocol) {
    case Protocol::vless:
    case Protocol::vmess:
    case Protocol::trojan:
        try {
            proxy.streamSettings = StreamSettings::forLink(m);
        } catch (const std::invalid_argument &error) {
            throw LinkParseError(error.what());
        }
        break;
    case Protocol::socks:
    case Protocol::shadowsocks:
    case Protocol::http:
        proxy.streamSettings = StreamSettings{.network = Transport::tcp};
        break;
    case Protocol::freedom:
    case Protocol::dns:
        break;
    }

    OutBound direct;
    direct.tag = "direct";
    direct.protocol = Protocol::freedom;

    V2rayCoreConfig config;
    config.inbounds = v2rayInBound();
    config.routing = v2Routing();
    config.outbounds = std::vector{proxy, direct};

    // Setting `packets` adds a third outbound: the proxy dials through "fragment", a freedom
    // outbound that carries length, interval and packets. The new SockOpt replaces any sockopt
    // that forLink set. A proxy without stream settings (freedom, dns) gets no dialer proxy,
    // although the fragment outbound is still added.
    if (m.packets) {
        // front() is the proxy, because the outbounds were just set to proxy followed by direct.
        OutBound &proxyOut = config.outbounds->front();
        if (proxyOut.streamSettings)
            proxyOut.streamSettings->sockopt = SockOpt{.dialerProxy = "fragment"};
        OutBound fragment;
        fragment.tag = "fragment";
        fragment.protocol = Protocol::freedom;
        fragment.settings =
            OutBound::Settings{.fragment = Fragment{.length = m.length, .interval = m.interval, .packets = m.packets}};
        fragment.streamSettings = StreamSettings{.sockopt = SockOpt{.tcpNoDelay = true}};
        config.outbounds->push_back(std::move(fragment));
    }
    return config;
}

std::optional<V2rayCoreConfig> wrapCustomFieldToV2rayCore(const Json &value)
{
    // Any std::exception raised while building, including one from the dump of `value`, is logged
    // and gives nullopt.
    try {
        V2rayCoreConfig config;
        config.inbounds = v2rayInBound();
        config.customOutbounds = value.dump();
        config.routing = v2Routing();
        return config;
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("vesk ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace velmorant
