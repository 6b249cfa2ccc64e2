/*
 * Reads and writes the server list's JSON. Protocol groups hold countries, and countries hold
 * servers. Plain values go through static field tables; the protocol, authorization and engine
 * configuration are read by hand. A server is read in order: head fields, then protocol type,
 * authorization and "config", then the engine build, then the tail fields. Tail fields the country
 * supplies are skipped and copied from the country. CountryServices::fromJson opens a
 * ServerReadScope, so its servers share one plug-in layout and one set of sing-box parts through
 * the outermost live scope. Group and country icon paths are announced through the process-wide
 * notifier as soon as they are read.
 */
#include "data/models/rp/login_rp/server_records.h"

#include "core/json/parse.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/link_parser.h"
#include "data/models/rp/login_rp/config_extensions.h"
#include "core/utils/app_print.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/record_fields.h"

#include <algorithm>
#include <array>

namespace velmorant {

using json::Json;
using json::Presence;
using records::arrayField;
using records::flagField;
using records::holdsValue;
using records::objectField;
using records::text;

ServerListNotifier *serverListNotifier()
{
    // Function-local static: built on first call, with thread-safe initialization, and never
    // deleted by this code, so every caller gets the same object for the whole run.
    static auto *const notifier = new ServerListNotifier;
    return notifier;
}

namespace {

void preCacheIcon(const std::optional<std::string> &iconPath)
{
    // Only a present path is announced; a present but empty string is still emitted.
    if (iconPath)
        Q_EMIT serverListNotifier()->iconPathRead(QString::fromStdString(*iconPath));
}

} // namespace

// ---- ISP

namespace {
const std::vector<json::Field<ISP>> &ispFields()
{
    // Built once on first call and shared by writer and reader, so toJson and fromJson use the
    // same keys; "langs" is written only when set.
    static const std::vector<json::Field<ISP>> table{
        text("icon_code", &ISP::iconCode),
        objectField("langs", &ISP::langs, Presence::WhenSet),
    };
    return table;
}
} // namespace

Json ISP::toJson() const
{
    return json::writeFields(*this, ispFields());
}

ISP ISP::fromJson(const Json &j)
{
    ISP isp;
    // Keys missing from `j` leave the matching members unset.
    json::readFields(isp, j, ispFields());
    return isp;
}

// ---- VpnService

std::optional<V2rayLinkModel> parseAuthorizationLink(const std::string &authorization)
{
    using Parser = std::optional<V2rayLinkModel> (*)(const std::string &);
    static const std::pair<const char *, Parser> parsers[] = {
        {"vless", [](const std::string &t) -> std::optional<V2rayLinkModel> { return parseVlessUrlToModel(t); }},
        {"vmess", [](const std::string &t) { return parseVmessUrlToModel(t); }},
        {"trojan", [](const std::string &t) -> std::optional<V2rayLinkModel> { return parseTrojanUrlToModel(t); }},
        {"http", [](const std::string &t) -> std::optional<V2rayLinkModel> { return _parseSocksAndHttpToModel(t); }},
        {"socks", [](const std::string &t) -> std::optional<V2rayLinkModel> { return _parseSocksAndHttpToModel(t); }},
        {"shadowsocks",
         [](const std::string &t) -> std::optional<V2rayLinkModel> { return parseShadowsocksUrlToModel(t); }},
    };
    for (const auto &[prefix, parse] : parsers) {
        if (!authorization.starts_with(prefix))
            continue;
        // Only LinkParseError is turned into nullopt here; any other exception leaves the
        // function. When called from buildXrayConfig, the catch in buildEngineConfig takes it.
        try {
            return parse(authorization);
        } catch (const LinkParseError &error) {
            appPrint(logConnection(), QStringLiteral("share link refused: %1").arg(QString::fromUtf8(error.what())));
            return std::nullopt;
        }
    }
    // No known prefix, which includes the empty string: no model.
    return std::nullopt;
}

namespace {

using Svc = VpnService;

// Step one of the reader: the plain values, before the engine configuration.
const std::vector<json::Field<Svc>> &serverHead()
{
    // Read first, so `name` exists for the colon trim in read() before the protocol and engine
    // steps run.
    static const std::vector<json::Field<Svc>> table{
        text("id", &Svc::id),
        text("name", &Svc::name),
        text("type", &Svc::type),
        text("ip_type", &Svc::ipType),
        text("status_color", &Svc::statusColor),
        json::field("is_recommended", &Svc::isRecommended, Presence::Always),
        json::field("index", &Svc::index, Presence::Always),
        json::field("memory_limit", &Svc::memoryLimit, Presence::Always),
        flagField("is_ready_to_apply", &Svc::isReadyToApply),
        flagField("need_to_send_traffic_usage", &Svc::needToSendTrafficUsage),
        json::field("ping", &Svc::ping, Presence::Always),
    };
    return table;
}

// The values read after the engine configuration.
const std::vector<json::Field<Svc>> &serverTail()
{
    // Read after the engine build; read() then overwrites the country-given members.
    static const std::vector<json::Field<Svc>> table{
        text("address", &Svc::address),
        text("icon_path", &Svc::iconPath),
        text("code", &Svc::code),
        objectField("country_name_translations", &Svc::countryNameTranslations),
        objectField("isps", &Svc::isps),
        objectField("test_isps", &Svc::testIsps),
        objectField("ip_type_translations", &Svc::ipTypeTranslations),
        objectField("status_color_translations", &Svc::statusColorTranslations),
        arrayField("tags", &Svc::tags),
    };
    return table;
}

// The tail without the country values the caller gave: one table for each
// choice of given icon path (1), code (2) and name translations (4).
const std::vector<json::Field<Svc>> &serverTailWithout(bool iconPath, bool code, bool countryNameTranslations)
{
    // All eight tables are built once, on first use. Bit 1 drops "icon_path", bit 2 drops "code",
    // bit 4 drops "country_name_translations". Those keys are then never read from the server, so
    // a wrongly typed value under them cannot throw.
    static const std::array<std::vector<json::Field<Svc>>, 8> tables = [] {
        std::array<std::vector<json::Field<Svc>>, 8> made;
        for (std::size_t given = 0; given < made.size(); ++given) {
            for (const auto &f : serverTail()) {
                const bool left = ((given & 1) && f.key == "icon_path") || ((given & 2) && f.key == "code")
                                  || ((given & 4) && f.key == "country_name_translations");
                if (!left)
                    made[given].push_back(f);
            }
        }
        return made;
    }();
    // Example: icon path and translations given, code not: index 1|4 = 5. The table then keeps
    // "code" and drops the other two keys.
    return tables[(iconPath ? 1 : 0) | (code ? 2 : 0) | (countryNameTranslations ? 4 : 0)];
}

Json optionalProtocol(const std::optional<ProtocolType> &type)
{
    // Unset type writes JSON null; a set one writes its wire name.
    return type ? Json(wireName(*type).toStdString()) : Json();
}

} // namespace

VpnService VpnService::fromJson(const Json &j, const std::optional<std::string> &iconPath,
                                const std::optional<std::string> &code,
                                const std::optional<Json> &countryNameTranslations)
{
    // A null `given` makes read() copy the authorization out of `j`.
    return read(j, nullptr, iconPath, code, countryNameTranslations);
}

VpnService VpnService::fromJson(Json &&j, const std::optional<std::string> &iconPath,
                                const std::optional<std::string> &code,
                                const std::optional<Json> &countryNameTranslations)
{
    // Passes `j` both as the tree to read and as the one to take from, so the authorization is
    // moved, not copied.
    return read(j, &j, iconPath, code, countryNameTranslations);
}

VpnService VpnService::read(const Json &j, Json *given, const std::optional<std::string> &iconPath,
                            const std::optional<std::string> &code, const std::optional<Json> &countryNameTranslations)
{
    VpnService s;
    json::readFields(s, j, serverHead());
    // When hasEmptyUsername() holds, the name is cut at its first colon, e.g. "Berlin:2" becomes
    // "Berlin". A name without a colon stays whole.
    if (hasEmptyUsername() && s.name) {
        const auto colon = s.name->find(':');
        if (colon != std::string::npos)
            s.name = s.name->substr(0, colon);
    }

    // Kept as text only so buildEngineConfig can print it when the type resolves to unknown.
    std::optional<std::string> protocolText;
    const auto protocol = j.find("protocol_type");
    if (protocol != j.end() && !protocol->is_null()) {
        protocolText = json::JsonValue<std::string>::read(*protocol);
        s.protocolType = StringExtNullable::selectedProtocolType(QString::fromStdString(*protocolText));
    }
    const auto authorization = j.find("authorization_string");
    if (authorization != j.end() && !authorization->is_null()) {
        // `given` is `j` itself, so this moves the value out of the tree that `authorization`
        // points into. Nothing later in read() looks at that key again.
        if (given)
            s.authorizationString = std::move((*given)["authorization_string"]);
        else
            s.authorizationString = *authorization;
    }
    if (const auto config = j.find("config"); config != j.end() && !config->is_null()) {
        // Throws out of read(); readServerEntry catches it and leaves the server out. A null or
        // missing "config" leaves the default Config.
        if (!config->is_object())
            throw json::JsonTypeError("\"config\": expected object, got " + json::typeName(*config));
        // Config gets the authorization (null JSON when absent) because its reading depends on it.
        s.config = Config::fromJson(s.authorizationString.value_or(Json()), *config);
    }

    // Must come after "config" is read: buildXrayConfig keeps a core configuration that "config"
    // already supplied and copies its routing.
    s.buildEngineConfig(protocolText);

    json::readFields(s, j,
                     serverTailWithout(iconPath.has_value(), code.has_value(), countryNameTranslations.has_value()));
    // The country's values replace the server's own, after the tail has skipped reading them.
    if (iconPath)
        s.iconPath = iconPath;
    if (code)
        s.code = code;
    if (countryNameTranslations)
        s.countryNameTranslations = countryNameTranslations;
    return s;
}

void VpnService::buildEngineConfig(const std::optional<std::string> &protocolText)
{
    try {
        // An unset type is handled as unknown: logged, with no engine configuration built.
        switch (protocolType.value_or(ProtocolType::unknown)) {
        case ProtocolType::unknown:
            appPrint(logConnection(),
                     QStringLiteral("Protocol unknown ") + QString::fromStdString(protocolText.value_or("null")));
            break;
        case ProtocolType::openconnect_protocol:
            // A non-string authorization leaves username and password unset.
            if (authorizationString && authorizationString->is_string()) {
                const std::string value = authorizationString->get<std::string>();
                const auto colon = value.find(':');
                // The password is everything after the first ":", so one that holds ":" stays whole.
                if (colon != std::string::npos) {
                    // Example: "user:pa:ss" gives username "user" and password "pa:ss". Text
                    // without a colon leaves both unset.
                    username = value.substr(0, colon);
                    password = value.substr(colon + 1);
                }
            }
            break;
        case ProtocolType::v2ray_protocol:
            buildXrayConfig();
            break;
        case ProtocolType::singbox_protocol:
        // These four types all go through sing-box.
        case ProtocolType::mieru_protocol:
        case ProtocolType::naive_protocol:
        case ProtocolType::ww_protocol:
            buildSingBoxConfig();
            break;
        }
    } catch (const std::exception &error) {
        appPrint(logConnection(), QStringLiteral("server %1: engine configuration: %2")
                                      .arg(QString::fromStdString(id.value_or("?")), QString::fromUtf8(error.what())));
    }
}

void VpnService::buildXrayConfig()
{
    if (authorizationString && authorizationString->is_string()) {
        const std::string link = authorizationString->get<std::string>();
        // A core configuration from "config" wins, and the link is then not parsed at all.
        if (!config.v2rayCoreConfig) {
            // One run of the parser; the link model keeps a copy of its own.
            config.linkModel = parseAuthorizationLink(link);
            config.v2rayCoreConfig = wrapLinkModelToV2rayCore(config.linkModel);
        }
    } else if (authorizationString && !config.v2rayCoreConfig) {
        config.v2rayCoreConfig = wrapCustomFieldToV2rayCore(*authorizationString);
    }
    // Routing from "config" replaces the routing of the built core configuration, whichever way
    // that was made.
    if (config.routing && config.v2rayCoreConfig)
        config.v2rayCoreConfig->routing = config.routing;
}

namespace {
// Innermost live scope. Scopes form a chain through m_outer, pushed by the constructor and popped
// by the destructor.
ServerReadScope *currentReadScope = nullptr;
} // namespace

// A scope without given layouts starts with empty ones of its own.
ServerReadScope::ServerReadScope() : ServerReadScope(std::make_shared<ServerLayouts>()) {}

ServerReadScope::ServerReadScope(std::shared_ptr<ServerLayouts> layouts)
    : m_outer(currentReadScope), m_layouts(std::move(layouts))
{
    // Scopes must end in reverse order of creation: the destructor restores m_outer, which
    // stack-bound scopes guarantee.
    currentReadScope = this;
}

ServerReadScope::~ServerReadScope()
{
    currentReadScope = m_outer;
}

void VpnService::buildSingBoxConfig()
{
    const bool readyToApply = isReadyToApply.value_or(false);
    // Walks to the outermost scope, so layouts given to nested scopes are never used. With no
    // scope, `layouts` is null.
    ServerReadScope *scope = currentReadScope;
    while (scope && scope->m_outer)
        scope = scope->m_outer;
    ServerLayouts *layouts = scope ? scope->m_layouts.get() : nullptr;
    if (authorizationString && authorizationString->is_object()) {
        // A WW-protocol map becomes a WWConfig and no sing-box configuration is set.
        if (MapExts::isMapWWProtocol(*authorizationString)) {
            config.wwConfig = WWConfig::fromJson(*authorizationString);
        } else if (!readyToApply) {
            if (layouts) {
                // Built on the first plug-in server of the scope, then shared as a const object by
                // every later one, so thousands of servers hold one layout.
                if (!layouts->plugin)
                    layouts->plugin = std::make_shared<const singbox::SingBoxCoreConfig>(
                        singbox::mainSingConfig2(std::nullopt, false, true, &layouts->sing));
                config.singboxCoreConfig = SharedOptional<singbox::SingBoxCoreConfig>::sharing(layouts->plugin);
            } else {
                // Without a scope, each plug-in server builds its own default layout.
                config.singboxCoreConfig = singbox::SingConfigStyle::buildSingBoxConfig(true);
            }
            config.singPluginConfig = std::make_unique<singbox::SingPluginOutbound>(
                singbox::SingPluginOutbound::customConfig(*protocolType, *authorizationString));
        } else {
            // A ready-to-apply object is itself the full configuration and uses no shared parts.
            config.singboxCoreConfig = singbox::mainSingConfig2(authorizationString, true, false);
        }
        return;
    }
    // Any non-object authorization, including none, goes here. It borrows the scope's shared DNS
    // and routes when a scope exists.
    config.singboxCoreConfig =
        singbox::mainSingConfig2(authorizationString, readyToApply, false, layouts ? &layouts->sing : nullptr);
}

Json VpnService::toJson() const
{
    Json out = Json::object();
    // An unset member writes null, so every key below is always present.
    const auto put = [&out](const char *key, const auto &value) { out[key] = value ? Json(*value) : Json(); };
    put("id", id);
    put("name", name);
    put("type", type);
    put("ip_type", ipType);
    put("status_color", statusColor);
    put("is_recommended", isRecommended);
    put("index", index);
    put("ping", ping);
    put("address", address);
    put("icon_path", iconPath);
    put("code", code);
    // Username, password and ipTypeTranslations are not written; a reader re-derives username and
    // password from the authorization.
    out["protocol_type"] = optionalProtocol(protocolType);
    out["config"] = config.toJson();
    put("authorization_string", authorizationString);
    put("country_name_translations", countryNameTranslations);
    put("status_color_translations", statusColorTranslations);
    put("memory_limit", memoryLimit);
    put("is_ready_to_apply", isReadyToApply);
    put("need_to_send_traffic_usage", needToSendTrafficUsage);
    put("isps", isps);
    put("test_isps", testIsps);
    put("tags", tags);
    return out;
}

VpnService VpnService::deepCopy() const
{
    // A dump and parse gives a tree that shares nothing with this record. Reading it back builds a
    // fresh engine configuration instead of sharing the parts a plain copy would.
    const Json copy = json::parse(toJson().dump());
    // The record's own country values are passed as given, so they come back as they are instead
    // of being read from the tree.
    return fromJson(copy, iconPath, code, countryNameTranslations);
}

// ---- CountryServices

namespace {

using C = CountryServices;

const std::vector<json::Field<C>> &countryFields()
{
    static const std::vector<json::Field<C>> table{
        text("id", &C::id),
        text("code", &C::code),
        text("name", &C::name),
        text("icon", &C::icon),
        text("icon_path", &C::iconPath),
        objectField("country_name_translations", &C::countryNameTranslations),
    };
    return table;
}


} // namespace

CountryServices CountryServices::fromJson(const Json &j)
{
    // Opened before any server is read. Its layouts serve this country's servers unless an outer
    // scope is already live, in which case the outer one's are used.
    const ServerReadScope scope;
    CountryServices c = server_list::countryHead(j);
    if (c.servers)
        for (const Json &server : j.at("servers"))
            server_list::readServer(c, server);
    return c;
}

CountryServices server_list::countryHead(const Json &j)
{
    CountryServices c;
    json::readFields(c, j, countryFields());
    // Announced before the servers are checked, so the icon is announced even if the country then
    // fails.
    preCacheIcon(c.iconPath);
    const auto servers = j.find("servers");
    // A missing or null "servers" leaves no list at all, unlike an empty array, which gives an
    // empty list.
    if (servers == j.end() || servers->is_null())
        return c;
    if (!servers->is_array())
        throw json::JsonTypeError("\"servers\": " + std::string("expected array, got ") + json::typeName(*servers));
    // Reserves room for every entry, though skipped entries are never pushed.
    c.servers.emplace();
    c.servers->reserve(servers->size());
    return c;
}

namespace {

// `given`, when not null, is `server` itself, given up to the record.
void readServerEntry(CountryServices &country, const Json &server, Json *given)
{
    // Thrown outside the try below, so a non-object element fails the whole country.
    if (!server.is_object())
        throw json::JsonTypeError("\"servers\": expected object elements, got " + json::typeName(server));
    // An entry lacking a value under either key is dropped silently.
    if (!holdsValue(server, "authorization_string") || !holdsValue(server, "protocol_type"))
        return;
    try {
        country.servers->push_back(
            given ? VpnService::fromJson(std::move(*given), country.iconPath, country.code, country.countryNameTranslations)
                  : VpnService::fromJson(server, country.iconPath, country.code, country.countryNameTranslations));
    } catch (const std::exception &error) {
        // By identifier only: the entry holds the server's credentials. An
        // identifier that is no text (any tree the service sent) is not printed.
        const auto serverId = server.find("id");
        const bool named = serverId != server.end() && serverId->is_string();
        appPrint(logConnection(), QStringLiteral("server %1 left out: %2")
                                      .arg(QString::fromStdString(named ? serverId->dump() : std::string("?")),
                                           QString::fromUtf8(error.what())));
    }
}

} // namespace

void server_list::readServer(CountryServices &country, const Json &server)
{
    readServerEntry(country, server, nullptr);
}

void server_list::readServer(CountryServices &country, Json &&server)
{
    readServerEntry(country, server, &server);
}

Json CountryServices::fieldsJson() const
{
    return json::writeFields(*this, countryFields());
}

Json CountryServices::toJson() const
{
    Json out = fieldsJson();
    // No list writes no "servers" key; an empty list writes [].
    if (servers)
        out["servers"] = json::JsonValue<std::vector<VpnService>>::write(*servers);
    return out;
}

// ---- Protocols

namespace {

using P = Protocols;

const std::vector<json::Field<P>> &protocolFields()
{
    static const std::vector<json::Field<P>> table{
        text("id", &P::id),     text("name", &P::name),          json::field("index", &P::index, Presence::Always),
        text("icon", &P::icon), text("icon_path", &P::iconPath),
    };
    return table;
}

} // namespace

Protocols Protocols::fromJson(const Json &j)
{
    Protocols p = server_list::groupHead(j);
    if (p.countries) {
        try {
            // Reached only when groupHead made a list, so "countries" is an array.
            for (const Json &country : j.at("countries"))
                p.countries->push_back(CountryServices::fromJson(country));
        } catch (const json::JsonTypeError &error) {
            // Only type errors get the "countries" prefix; any other exception leaves unchanged.
            throw server_list::countryError(error);
        }
    }
    return p;
}

Protocols server_list::groupHead(const Json &j)
{
    Protocols p;
    json::readFields(p, j, protocolFields());
    preCacheIcon(p.iconPath);
    const auto countries = j.find("countries");
    if (countries != j.end() && !countries->is_null()) {
        if (!countries->is_array())
            throw json::JsonTypeError("\"countries\": expected array, got " + json::typeName(*countries));
        p.countries.emplace();
        p.countries->reserve(countries->size());
    }
    return p;
}

json::JsonTypeError server_list::countryError(const json::JsonTypeError &error)
{
    // Example: "\"servers\": expected array, got string" becomes "\"countries\": \"servers\":
    // expected array, got string".
    return json::JsonTypeError(std::string("\"countries\": ") + error.what());
}

Json Protocols::fieldsJson() const
{
    return json::writeFields(*this, protocolFields());
}

Json Protocols::toJson() const
{
    Json out = fieldsJson();
    if (countries)
        out["countries"] = json::JsonValue<std::vector<CountryServices>>::write(*countries);
    return out;
}

bool hasServers(const CountryServices &country)
{
    // An absent list and an empty one both count as no servers.
    return country.servers && !country.servers->empty();
}

const std::vector<VpnService> &serversOf(const CountryServices &country)
{
    // Gives a reference that stays valid for countries without a list.
    static const std::vector<VpnService> none;
    return country.servers ? *country.servers : none;
}

// Points into the group's own data; valid only while that data is neither changed nor destroyed.
const VpnService *firstServerOf(const Protocols &protocol)
{
    if (!protocol.countries)
        return nullptr;
    for (const CountryServices &country : *protocol.countries)
        if (hasServers(country))
            return &country.servers->front();
    return nullptr;
}

} // namespace velmorant
