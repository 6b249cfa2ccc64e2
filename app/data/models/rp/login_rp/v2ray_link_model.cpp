/*
 * Maps V2rayLinkModel to and from the JSON form of each link kind: vmess, vless, trojan, socks,
 * shadowsocks and http. Each form is a static table of keys to members, used by writeFields to
 * write and through readForm to read. readForm presets the server name to "t", reads the table and
 * stamps the protocol. readTlsForm, used by vmess, vless and trojan, then clears that name when
 * the JSON has none. vless and trojan share one layout that differs only in the credential key.
 */
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <QByteArray>
#include <QString>

namespace velmorant {

using json::Field;
using json::Json;
using json::Presence;
using M = V2rayLinkModel;

std::string percentDecoded(const std::string &text)
{
    // Turns %XX escapes into bytes, then decodes them as UTF-8, e.g. "h2%2Chttp%2F1.1" gives
    // "h2,http/1.1". Text without escapes passes through unchanged.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(text))).toStdString();
}

namespace {

Field<M> text(const char *key, std::optional<std::string> M::*member)
{
    // Every plain key of these forms uses Presence::Always.
    return json::field(key, member, Presence::Always);
}

// A key whose value may be of any JSON type; a number keeps its decimal text.
Field<M> anyText(const char *key, std::optional<std::string> M::*member)
{
    Field<M> f = text(key, member);
    // A string is taken as is; any other value becomes its JSON text, e.g. port 443 gives "443".
    f.read = [member](M &m, const Json &j) { m.*member = j.is_string() ? j.get<std::string>() : j.dump(); };
    return f;
}

Field<M> decodedText(const char *key, std::optional<std::string> M::*member)
{
    Field<M> f = text(key, member);
    // Only vmess "alpn" is percent-decoded; the TLS link forms read "alpn" verbatim.
    f.read = [member](M &m, const Json &j) { m.*member = percentDecoded(json::JsonValue<std::string>::read(j)); };
    return f;
}

// Read only: not part of the stored form.
Field<M> readOnly(Field<M> f)
{
    // With isSet always false and Presence::WhenSet, the key is still read but never written.
    f.isSet = [](const M &) { return false; };
    f.presence = Presence::WhenSet;
    return f;
}

const std::vector<Field<M>> &vmessForm()
{
    static const std::vector<Field<M>> table{
        text("add", &M::add),
        anyText("aid", &M::aid),
        decodedText("alpn", &M::alpn),
        text("fp", &M::fp),
        text("host", &M::host),
        anyText("id", &M::id),
        text("net", &M::net),
        text("path", &M::path),
        anyText("port", &M::port),
        text("ps", &M::ps),
        text("scy", &M::scy),
        text("sni", &M::sni),
        text("tls", &M::tls),
        text("type", &M::type),
        anyText("v", &M::v),
        text("length", &M::length),
        text("interval", &M::interval),
        text("packets", &M::packets),
        text("seed", &M::seed),
        text("allowInsecure", &M::allowInsecure),
        readOnly(text("quicSecurity", &M::quicSecurity)),
    };
    return table;
}

// The credential sits third, so vless "id" and trojan "password" take the same place. Returned by
// value, so each caller keeps its own static copy.
std::vector<Field<M>> tlsLinkForm(Field<M> credential)
{
    return {
        text("headerType", &M::headerType),
        text("alpn", &M::alpn),
        std::move(credential),
        text("add", &M::add),
        text("port", &M::port),
        text("mode", &M::mode),
        text("security", &M::security),
        text("encryption", &M::encryption),
        text("pbk", &M::pbk),
        text("fp", &M::fp),
        text("host", &M::host),
        text("path", &M::path),
        text("type", &M::type),
        text("serviceName", &M::serviceName),
        text("sni", &M::sni),
        text("spiderX", &M::spiderX),
        text("flow", &M::flow),
        text("shortId", &M::shortId),
        text("length", &M::length),
        text("interval", &M::interval),
        text("packets", &M::packets),
        text("key", &M::key),
        text("seed", &M::seed),
        text("allowInsecure", &M::allowInsecure),
    };
}

const std::vector<Field<M>> &vlessForm()
{
    static const std::vector<Field<M>> table = tlsLinkForm(text("id", &M::id));
    return table;
}

const std::vector<Field<M>> &trojanForm()
{
    static const std::vector<Field<M>> table = tlsLinkForm(text("password", &M::password));
    return table;
}

const std::vector<Field<M>> &socksForm()
{
    static const std::vector<Field<M>> table{
        text("add", &M::add),           text("port", &M::port),   text("username", &M::username),
        text("password", &M::password), text("level", &M::level),
    };
    return table;
}

const std::vector<Field<M>> &shadowsocksForm()
{
    static const std::vector<Field<M>> table{
        text("add", &M::add),           text("port", &M::port),     text("username", &M::username),
        text("password", &M::password), text("level", &M::level),   json::field("uot", &M::uot, Presence::Always),
        text("email", &M::email),       text("method", &M::method),
    };
    return table;
}

const std::vector<Field<M>> &httpForm()
{
    static const std::vector<Field<M>> table{
        text("add", &M::add),
        text("port", &M::port),
        text("username", &M::username),
        text("password", &M::password),
    };
    return table;
}

// Forms without TLS settings keep the placeholder server name "t".
M readForm(const Json &j, const std::vector<Field<M>> &form, v2ray::Protocol protocol)
{
    M m;
    // Preset before reading, so a form with no "sni" key (socks, shadowsocks, http) keeps "t". A
    // form that reads "sni" overwrites it.
    m.sni = "t";
    json::readFields(m, j, form);
    m.protocolType = protocol;
    return m;
}

M readTlsForm(const Json &j, const std::vector<Field<M>> &form, v2ray::Protocol protocol)
{
    M m = readForm(j, form, protocol);
    // contains() is checked first so the const operator[] is only used on a key that exists. A
    // missing or null "sni" then leaves the name unset instead of "t".
    if (!j.contains("sni") || j["sni"].is_null())
        m.sni.reset();
    return m;
}

} // namespace

Json M::toJsonVmess() const
{
    return json::writeFields(*this, vmessForm());
}
Json M::toJsonVless() const
{
    return json::writeFields(*this, vlessForm());
}
Json M::toJsonTrojan() const
{
    return json::writeFields(*this, trojanForm());
}
Json M::toJsonSocks() const
{
    return json::writeFields(*this, socksForm());
}
Json M::toJsonShadowsocks() const
{
    return json::writeFields(*this, shadowsocksForm());
}
Json M::toJsonHttp() const
{
    return json::writeFields(*this, httpForm());
}

M M::fromJsonVmess(const Json &j)
{
    // Vmess counts as a TLS form, so it drops the "t" placeholder like vless and trojan.
    return readTlsForm(j, vmessForm(), v2ray::Protocol::vmess);
}
M M::fromJsonVless(const Json &j)
{
    return readTlsForm(j, vlessForm(), v2ray::Protocol::vless);
}
M M::fromJsonTrojan(const Json &j)
{
    return readTlsForm(j, trojanForm(), v2ray::Protocol::trojan);
}
M M::fromJsonSocks(const Json &j)
{
    // Socks, shadowsocks and http go through readForm alone, so their server name is always "t".
    return readForm(j, socksForm(), v2ray::Protocol::socks);
}
M M::fromJsonShadowsocks(const Json &j)
{
    return readForm(j, shadowsocksForm(), v2ray::Protocol::shadowsocks);
}
M M::fromJsonHttp(const Json &j)
{
    return readForm(j, httpForm(), v2ray::Protocol::http);
}

} // namespace velmorant
