/*
 * Builds the "streamSettings" of an Xray outbound from a parsed share link and writes them as
 * JSON, either as a tree (toJson) or straight to a json::Writer (writeTo). Each settings type
 * keeps a static field table per kind, and both output paths read that same table, so the tree and
 * the streamed text list the same members in the same order. StreamSettings::forLink takes the
 * network from linkTransport and the security from securityWithVal, then asks
 * TransportSetting::withVal and SecuritySetting::withVal for the matching settings. The kind
 * member of each setting then chooses its writer and the stream key it is written under.
 */
#include "core/plugin_port/v2ray/stream_settings.h"

#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <algorithm>
#include <stdexcept>

namespace velmorant::v2ray {

using json::field;
using json::Field;
using json::Presence;
using json::writeFields;

namespace {

// Built once, on the first call, and shared by toJson and writeTo so that both outputs stay in
// step.
const std::vector<Field<SockOpt>> &sockOptTable()
{
    static const std::vector<Field<SockOpt>> table{
        field("dialerProxy", &SockOpt::dialerProxy),
        field("tcpNoDelay", &SockOpt::tcpNoDelay),
    };
    return table;
}

} // namespace

Json SockOpt::toJson() const
{
    return writeFields(*this, sockOptTable());
}
void SockOpt::writeTo(json::Writer &w) const
{
    json::writeObject(*this, sockOptTable(), w);
}

namespace {

const std::vector<Field<HeaderType>> &headerTypeTable()
{
    // "type" is always written. TransportSetting::withVal fills it with "none" when the link gives
    // no header type.
    static const std::vector<Field<HeaderType>> table{field("type", &HeaderType::type, Presence::Always)};
    return table;
}

} // namespace

Json HeaderType::toJson() const
{
    return writeFields(*this, headerTypeTable());
}
void HeaderType::writeTo(json::Writer &w) const
{
    json::writeObject(*this, headerTypeTable(), w);
}

namespace {

const std::vector<Field<Header>> &headerTable()
{
    // The member host is written under the capitalised key "Host".
    static const std::vector<Field<Header>> table{field("Host", &Header::host, Presence::Always)};
    return table;
}

} // namespace

Json Header::toJson() const
{
    return writeFields(*this, headerTable());
}
void Header::writeTo(json::Writer &w) const
{
    json::writeObject(*this, headerTable(), w);
}

TransportSetting TransportSetting::TCP(std::optional<HeaderType> header)
{
    // Only kind and header are set. The TCP table writes nothing but "header", so the other
    // members do not matter here.
    TransportSetting s;
    s.kind = TransportSettingType::TCP;
    s.header = std::move(header);
    return s;
}

// The link supplies only the header and the seed. The mKCP tuning values are fixed here (mtu 1350,
// tti 50, capacities 12 up and 100 down, congestion off, buffers 1) and written by the KCP table.
TransportSetting TransportSetting::KCP(std::optional<HeaderType> header, std::optional<std::string> seed)
{
    TransportSetting s;
    s.kind = TransportSettingType::KCP;
    s.header = std::move(header);
    s.seed = std::move(seed);
    s.mtu = 1350;
    s.tti = 50;
    s.uplinkCapacity = 12;
    s.downlinkCapacity = 100;
    s.congestion = false;
    s.readBufferSize = 1;
    s.writeBufferSize = 1;
    return s;
}

TransportSetting TransportSetting::WS(std::optional<Header> headers, std::optional<std::string> path)
{
    TransportSetting s;
    s.kind = TransportSettingType::WS;
    s.headers = std::move(headers);
    s.path = std::move(path);
    return s;
}

TransportSetting TransportSetting::HTTP(std::vector<std::optional<std::string>> host, std::optional<std::string> path)
{
    TransportSetting s;
    s.kind = TransportSettingType::HTTP;
    s.host = std::move(host);
    s.path = std::move(path);
    return s;
}

TransportSetting TransportSetting::QUIC(std::optional<HeaderType> header, std::optional<std::string> key,
                                        std::optional<std::string> quicSecurity)
{
    TransportSetting s;
    s.kind = TransportSettingType::QUIC;
    s.header = std::move(header);
    s.key = std::move(key);
    s.quicSecurity = std::move(quicSecurity);
    return s;
}

// multiMode is set to false. idleTimeout, health_check_timeout, permit_without_stream and
// initial_windows_size are plain members, not optionals, and keep their defaults of 60, 20, false
// and 0.
TransportSetting TransportSetting::GRPC(std::optional<std::string> serviceName)
{
    TransportSetting s;
    s.kind = TransportSettingType::GRPC;
    s.serviceName = std::move(serviceName);
    s.multiMode = false;
    return s;
}

namespace {

const std::vector<Field<TransportSetting>> &transportSettingTCPTable()
{
    static const std::vector<Field<TransportSetting>> table{field("header", &TransportSetting::header)};
    return table;
}

} // namespace

Json TransportSetting::toJsonTCP() const
{
    return writeFields(*this, transportSettingTCPTable());
}

namespace {

// Members are written in this order: the tuning values first, then seed and header.
const std::vector<Field<TransportSetting>> &transportSettingKCPTable()
{
    using T = TransportSetting;
    static const std::vector<Field<T>> table{
        field("mtu", &T::mtu),
        field("tti", &T::tti),
        field("uplinkCapacity", &T::uplinkCapacity),
        field("downlinkCapacity", &T::downlinkCapacity),
        field("congestion", &T::congestion),
        field("readBufferSize", &T::readBufferSize),
        field("writeBufferSize", &T::writeBufferSize),
        field("seed", &T::seed),
        field("header", &T::header),
    };
    return table;
}

} // namespace

Json TransportSetting::toJsonKCP() const
{
    return writeFields(*this, transportSettingKCPTable());
}

Json TransportSetting::toJsonWS() const
{
    // An unset path is written as "/". Without headers the "headers" key still appears, holding
    // null.
    return Json{{"path", path.value_or("/")}, {"headers", headers ? headers->toJson() : Json()}};
}

Json TransportSetting::toJsonHTTP() const
{
    // Same "/" default as WS. The host list is written whole, with JsonValue deciding how its null
    // entries appear.
    return Json{{"path", path.value_or("/")}, {"host", json::JsonValue<decltype(host)>::write(host)}};
}

namespace {

// quicSecurity is written under the key "security".
const std::vector<Field<TransportSetting>> &transportSettingQUICTable()
{
    using T = TransportSetting;
    static const std::vector<Field<T>> table{
        field("header", &T::header),
        field("security", &T::quicSecurity),
        field("key", &T::key),
    };
    return table;
}

} // namespace

Json TransportSetting::toJsonQUIC() const
{
    return writeFields(*this, transportSettingQUICTable());
}

namespace {

const std::vector<Field<TransportSetting>> &transportSettingGRPCTable()
{
    using T = TransportSetting;
    // serviceName and multiMode are written even when unset. The snake_case keys are written
    // exactly as they are spelled here.
    static const std::vector<Field<T>> table{
        field("serviceName", &T::serviceName, Presence::Always),
        field("multiMode", &T::multiMode, Presence::Always),
        field("idleTimeout", &T::idleTimeout),
        field("health_check_timeout", &T::health_check_timeout),
        field("permit_without_stream", &T::permit_without_stream),
        field("initial_windows_size", &T::initial_windows_size),
    };
    return table;
}

} // namespace

Json TransportSetting::toJsonGRPC() const
{
    return writeFields(*this, transportSettingGRPCTable());
}

Json TransportSetting::toJson() const
{
    // Each kind goes to its own writer. The throw after the switch is reached only by a kind value
    // that lies outside the enumeration.
    switch (kind) {
    case TransportSettingType::TCP:
        return toJsonTCP();
    case TransportSettingType::KCP:
        return toJsonKCP();
    case TransportSettingType::WS:
        return toJsonWS();
    case TransportSettingType::HTTP:
        return toJsonHTTP();
    case TransportSettingType::QUIC:
        return toJsonQUIC();
    case TransportSettingType::GRPC:
        return toJsonGRPC();
    }
    throw std::logic_error("unknown transport setting kind");
}

std::string TransportSetting::streamKey() const
{
    // Must agree with the kinds handled in toJson: StreamSettings writes this key together with
    // that value.
    switch (kind) {
    case TransportSettingType::TCP:
        return "tcpSettings";
    case TransportSettingType::KCP:
        return "kcpSettings";
    case TransportSettingType::WS:
        return "wsSettings";
    case TransportSettingType::HTTP:
        return "httpSettings";
    case TransportSettingType::QUIC:
        return "quicSettings";
    case TransportSettingType::GRPC:
        return "grpcSettings";
    }
    throw std::logic_error("unknown transport setting kind");
}

// Example: a VMess link with no "net" yields "", which maps to tcp. A VLESS link with type "raw"
// also maps to tcp. Any name that transportWithVal turns into blank throws, so this function never
// returns blank.
Transport linkTransport(const V2rayLinkModel &link)
{
    const std::string name = (link.isVmess() ? link.net : link.type).value_or("");
    if (name.empty() || name == "raw")
        return Transport::tcp;
    const Transport transport = transportWithVal(name);
    if (transport == Transport::blank)
        throw std::invalid_argument("link with a transport no engine model knows");
    return transport;
}

std::optional<TransportSetting> TransportSetting::withVal(const V2rayLinkModel &link)
{
    // The host falls back to serviceName when the link has none. HTTP and gRPC read this fallback,
    // while WS reads link.host alone.
    const std::optional<std::string> host = link.host ? link.host : link.serviceName;
    // The engine refuses a TCP or mKCP header without a type.
    const HeaderType headerType{link.headerType.value_or("none")};
    switch (linkTransport(link)) {
    case Transport::tcp:
        return TCP(headerType);
    case Transport::kcp:
        return KCP(headerType, link.seed);
    case Transport::ws:
        return WS(Header{link.host}, link.path);
    case Transport::http:
        // The host list holds exactly one entry, which is null when the link has neither a host
        // nor a serviceName.
        return HTTP({host}, link.path);
    case Transport::grpc:
        // A link that carries both values sends its host, not its serviceName, as the gRPC service
        // name.
        return GRPC(host);
    case Transport::quic:
        // For VMess, the link's path goes in as the QUIC key and its host as the QUIC security, so
        // both must be present. Other links use their own key and quicSecurity fields.
        if (link.isVmess()) {
            if (!link.host || !link.path)
                throw std::invalid_argument("vmess quic link without host or path");
            return QUIC(headerType, link.path, link.host);
        }
        return QUIC(headerType, link.key, link.quicSecurity);
    case Transport::blank:
        return std::nullopt;
    }
    return std::nullopt;
}

SecuritySetting SecuritySetting::TLS()
{
    // Every member stays unset. This is the setting the none and auto securities receive.
    return TLS(TlsArgs{});
}

// allowInsecure, the two disable flags and fingerprint are copied; alpn and serverName are moved
// from args.
SecuritySetting SecuritySetting::TLS(TlsArgs args)
{
    SecuritySetting s;
    s.kind = SecuritySettingType::TLS;
    s.allowInsecure = args.allowInsecure;
    s.alpn = std::move(args.alpn);
    s.disableSessionResumption = args.disableSessionResumption;
    s.disableSystemRoot = args.disableSystemRoot;
    s.fingerprint = args.fingerprint;
    s.serverName = std::move(args.serverName);
    return s;
}

// The disable flags and show stay unset here. withVal sets them right after this call for a
// Reality link.
SecuritySetting SecuritySetting::Reality(std::optional<bool> allowInsecure, std::optional<FingerPrint> fingerprint,
                                         std::optional<std::string> publicKey, std::optional<std::string> serverName,
                                         std::optional<std::string> shortId, std::optional<std::string> spiderX)
{
    SecuritySetting s;
    s.kind = SecuritySettingType::Reality;
    s.allowInsecure = allowInsecure;
    s.fingerprint = fingerprint;
    s.publicKey = std::move(publicKey);
    s.serverName = std::move(serverName);
    s.shortId = std::move(shortId);
    s.spiderX = std::move(spiderX);
    return s;
}

namespace {

// alpn is not in this table. toJsonTLS and writeTo append it themselves so that empty names can be
// dropped.
const std::vector<Field<SecuritySetting>> &securitySettingTLSTable()
{
    using S = SecuritySetting;
    static const std::vector<Field<S>> table{
        field("fingerprint", &S::fingerprint),
        field("serverName", &S::serverName),
        field("allowInsecure", &S::allowInsecure),
        field("disableSessionResumption", &S::disableSessionResumption),
        field("disableSystemRoot", &S::disableSystemRoot),
    };
    return table;
}

// The names written under "alpn": the empty ones left out, the key too when none is left.
bool anyAlpn(const std::optional<std::vector<std::string>> &alpn)
{
    // Example: ["", "h2"] gives true, and only ["h2"] is written. [""] or an unset list gives
    // false, and no "alpn" key appears.
    return alpn && std::any_of(alpn->begin(), alpn->end(), [](const std::string &name) { return !name.empty(); });
}

} // namespace

Json SecuritySetting::toJsonTLS() const
{
    // The table members come first and "alpn" is added last, matching the order that writeTo
    // streams.
    Json out = writeFields(*this, securitySettingTLSTable());
    if (anyAlpn(alpn)) {
        Json names = Json::array();
        for (const std::string &name : *alpn) {
            if (!name.empty())
                names.push_back(name);
        }
        out["alpn"] = std::move(names);
    }
    return out;
}

namespace {

// Only the three flags are written. Any fingerprint, serverName, alpn or Reality member set on an
// xTLS setting does not appear.
const std::vector<Field<SecuritySetting>> &securitySettingXTLSTable()
{
    using S = SecuritySetting;
    static const std::vector<Field<S>> table{
        field("allowInsecure", &S::allowInsecure),
        field("disableSessionResumption", &S::disableSessionResumption),
        field("disableSystemRoot", &S::disableSystemRoot),
    };
    return table;
}

} // namespace

Json SecuritySetting::toJsonXTLS() const
{
    return writeFields(*this, securitySettingXTLSTable());
}

namespace {

const std::vector<Field<SecuritySetting>> &securitySettingRealityTable()
{
    using S = SecuritySetting;
    // "show" is always written. The other members appear only when set.
    static const std::vector<Field<S>> table{
        field("allowInsecure", &S::allowInsecure),
        field("fingerprint", &S::fingerprint),
        field("show", &S::show, Presence::Always),
        field("publicKey", &S::publicKey),
        field("shortId", &S::shortId),
        field("spiderX", &S::spiderX),
        field("serverName", &S::serverName),
    };
    return table;
}

} // namespace

Json SecuritySetting::toJsonReality() const
{
    return writeFields(*this, securitySettingRealityTable());
}

Json SecuritySetting::toJson() const
{
    // Each kind goes to its own writer. The throw after the switch is reached only by a kind
    // outside the enumeration.
    switch (kind) {
    case SecuritySettingType::TLS:
        return toJsonTLS();
    case SecuritySettingType::xTLS:
        return toJsonXTLS();
    case SecuritySettingType::Reality:
        return toJsonReality();
    }
    throw std::logic_error("unknown security setting kind");
}

bool SecuritySetting::writesNothing() const
{
    // Has to answer exactly as toJson's emptiness would. For TLS that means also checking the
    // hand-written "alpn" list, which the table does not cover.
    switch (kind) {
    case SecuritySettingType::TLS:
        return json::writesNothing(*this, securitySettingTLSTable()) && !anyAlpn(alpn);
    case SecuritySettingType::xTLS:
        return json::writesNothing(*this, securitySettingXTLSTable());
    case SecuritySettingType::Reality:
        return json::writesNothing(*this, securitySettingRealityTable());
    }
    throw std::logic_error("unknown security setting kind");
}

void SecuritySetting::writeTo(json::Writer &w) const
{
    // TLS is streamed by hand so that the filtered "alpn" array can follow the table members, as
    // in toJsonTLS.
    switch (kind) {
    case SecuritySettingType::TLS:
        w.beginObject();
        json::writeMembers(*this, securitySettingTLSTable(), w);
        if (anyAlpn(alpn)) {
            w.key("alpn");
            w.beginArray();
            for (const std::string &name : *alpn) {
                if (name.empty())
                    continue;
                w.item();
                w.text(name);
            }
            w.endArray();
        }
        w.endObject();
        return;
    case SecuritySettingType::xTLS:
        json::writeObject(*this, securitySettingXTLSTable(), w);
        return;
    case SecuritySettingType::Reality:
        json::writeObject(*this, securitySettingRealityTable(), w);
        return;
    }
    throw std::logic_error("unknown security setting kind");
}

std::string SecuritySetting::streamKey() const
{
    switch (kind) {
    case SecuritySettingType::TLS:
        return "tlsSettings";
    case SecuritySettingType::xTLS:
        return "xtlsSettings";
    case SecuritySettingType::Reality:
        return "realitySettings";
    }
    throw std::logic_error("unknown security setting kind");
}

namespace {

std::vector<std::string> splitAt(const std::string &text, char separator)
{
    // Every separator splits the text and empty parts are kept. Example: "h2,,http/1.1" gives
    // ["h2", "", "http/1.1"], and "" gives [""]. The TLS writers later drop the empty names.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

std::optional<SecuritySetting> SecuritySetting::withVal(const V2rayLinkModel &link)
{
    // A VMess link names its TLS server in "sni" when it has one, else in "host".
    std::optional<std::string> serverName = link.isVmess() ? (link.sni ? link.sni : link.host) : link.sni;
    // Only non-VMess server names are cut at the first '#'. Example: "example.com#x" becomes
    // "example.com". Without a '#', find returns npos and the whole text is kept.
    if (!link.isVmess() && serverName)
        serverName = serverName->substr(0, serverName->find('#'));
    std::optional<std::vector<std::string>> alpn;
    if (link.alpn)
        alpn = splitAt(*link.alpn, ',');
    // Only the exact text "1" turns this on. An absent value or any other text means false.
    const bool allowInsecure = link.allowInsecure == "1";
    const FingerPrint fingerprint = fingerPrintWithVal(link.fp);

    // VMess links name their security in "tls", other links in "security". A missing name is read
    // as "".
    switch (securityWithVal((link.isVmess() ? link.tls : link.security).value_or(""))) {
    // Both produce a TLS setting with every member unset.
    case Security::none:
    case Security::auto_:
        return TLS();
    case Security::tls:
        // Session resumption is always disabled and the system roots kept, whatever the link says.
        // alpn and the server name come from the link.
        return TLS({.allowInsecure = allowInsecure,
                    .alpn = std::move(alpn),
                    .disableSessionResumption = true,
                    .disableSystemRoot = false,
                    .fingerprint = fingerprint,
                    .serverName = std::move(serverName)});
    // The link's pbk becomes the public key. The flags set after this call are the same ones the
    // tls case passes.
    case Security::reality: {
        SecuritySetting s =
            Reality(allowInsecure, fingerprint, link.pbk, std::move(serverName), link.shortId, link.spiderX);
        s.disableSessionResumption = true;
        s.disableSystemRoot = false;
        s.show = false;
        return s;
    }
    // fingerprint, serverName and alpn from the link are not applied here. The empty Reality texts
    // are not written, because the XTLS table leaves them out.
    case Security::xtls: {
        SecuritySetting s;
        s.kind = SecuritySettingType::xTLS;
        s.allowInsecure = allowInsecure;
        s.disableSessionResumption = true;
        s.disableSystemRoot = false;
        s.show = false;
        s.publicKey = "";
        s.shortId = "";
        s.spiderX = "";
        return s;
    }
    // Without a security setting, StreamSettings writes neither security settings nor a "security"
    // key.
    case Security::blank:
        return std::nullopt;
    }
    return std::nullopt;
}

StreamSettings StreamSettings::forLink(const V2rayLinkModel &link)
{
    // linkTransport runs here and again inside TransportSetting::withVal, so an unknown transport
    // throws before any setting is built.
    StreamSettings s;
    s.network = linkTransport(link);
    s.security = securityWithVal(link.isVmess() ? link.tls : link.security);
    s.transportSetting = TransportSetting::withVal(link);
    s.securitySetting = SecuritySetting::withVal(link);
    return s;
}

void TransportSetting::writeTo(json::Writer &w) const
{
    // Each kind streams its own table, the same one its toJson variant reads.
    switch (kind) {
    case TransportSettingType::TCP:
        json::writeObject(*this, transportSettingTCPTable(), w);
        return;
    case TransportSettingType::KCP:
        json::writeObject(*this, transportSettingKCPTable(), w);
        return;
    // WS and HTTP share the "/" path default and differ only in the second key, mirroring toJsonWS
    // and toJsonHTTP.
    case TransportSettingType::WS:
    case TransportSettingType::HTTP:
        w.beginObject();
        w.key("path");
        w.text(path.value_or("/"));
        if (kind == TransportSettingType::WS) {
            w.key("headers");
            json::JsonValue<decltype(headers)>::stream(w, headers);
        } else {
            w.key("host");
            json::JsonValue<decltype(host)>::stream(w, host);
        }
        w.endObject();
        return;
    case TransportSettingType::QUIC:
        json::writeObject(*this, transportSettingQUICTable(), w);
        return;
    case TransportSettingType::GRPC:
        json::writeObject(*this, transportSettingGRPCTable(), w);
        return;
    }
    // Reached only by a kind outside the enumeration. toJson then throws for it.
    w.value(toJson());
}

void StreamSettings::writeTo(json::Writer &w) const
{
    // Keys are written in the same order that toJson inserts them: transport settings, security
    // settings, network, security, sockopt.
    w.beginObject();
    if (transportSetting) {
        w.key(transportSetting->streamKey());
        transportSetting->writeTo(w);
    }
    if (securitySetting) {
        w.key(securitySetting->streamKey());
        securitySetting->writeTo(w);
    }
    if (network) {
        w.key("network");
        w.text(json::wireText(*network));
    }
    // An empty security setting stands for no security at all.
    if (securitySetting && !securitySetting->writesNothing()) {
        w.key("security");
        // When the security setting is present but the security kind is unset, "security" is
        // written as null.
        if (security)
            w.text(json::wireText(*security));
        else
            w.null();
    }
    if (sockopt) {
        w.key("sockopt");
        sockopt->writeTo(w);
    }
    w.endObject();
}

Json StreamSettings::toJson() const
{
    // Starts from an empty object, so a value with nothing set still writes {}.
    Json out = Json::object();
    if (transportSetting)
        out[transportSetting->streamKey()] = transportSetting->toJson();
    bool securityWritten = false;
    if (securitySetting) {
        Json settings = securitySetting->toJson();
        // Carries the same test as writesNothing, made on the tree that was already built instead
        // of asking the table again.
        securityWritten = !settings.empty();
        out[securitySetting->streamKey()] = std::move(settings);
    }
    if (network)
        out["network"] = json::wireText(*network);
    // An empty security setting stands for no security at all.
    if (securityWritten)
        out["security"] = security ? Json(json::wireText(*security)) : Json();
    if (sockopt)
        out["sockopt"] = sockopt->toJson();
    return out;
}

} // namespace velmorant::v2ray
