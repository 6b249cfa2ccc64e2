/*
 * Turns a service's engine configuration into the text an engine starts with. Each maker refuses a
 * document that is not an object or whose listed sections are not lists, filters it in place, then
 * reads from the filtered document which ports the engine will listen on and which ports on this
 * machine it will hand traffic to. SocketsRead gathers those into sets, and one reader per engine
 * walks the keys that engine uses for them. requireOwnListeners then takes the start texts of all
 * engines of one connection together and refuses traffic aimed at a local port at or above
 * kFirstUserPort that no engine listens on, and a system proxy port that is no SOCKS listener.
 */
#include "core/plugin_port/engine_config_filter.h"

#include "core/json/write.h"
#include "core/plugin_port/engine_gate/door.h"
#include "core/plugin_port/engine_gate/gate.h"
#include "core/plugin_port/engine_gate/value_kinds.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/v2ray/link_parser.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace velmorant::EngineConfigFilter {

using json::Json;

void requireLists(const char *engine, const Json &document, std::span<const ListAt> lists)
{
    // A document of any other kind fails before any section is looked at, so the loop below may
    // call find on it.
    if (!document.is_object())
        throw RefusedConfiguration(std::string(engine) + " configuration that is not an object");
    for (const ListAt &at : lists) {
        const Json *holder = &document;
        // An empty section name means the key sits at the top level; a section that is missing or
        // not an object is skipped, leaving no list there to check.
        if (*at.section) {
            const auto section = document.find(at.section);
            if (section == document.end() || !section->is_object())
                continue;
            holder = &*section;
        }
        const auto list = holder->find(at.key);
        // A missing key and a null value pass; the message names the key as "routing.rules" for a
        // section and as "inbounds" at the top level.
        if (list != holder->end() && !list->is_array() && !list->is_null())
            throw RefusedConfiguration(std::string(engine) + " configuration whose \"" + at.section
                                       + (*at.section ? "." : "") + at.key + "\" is not a list");
    }
}

void requireList(const char *engine, const Json &list, const char *key)
{
    if (!list.is_array() && !list.is_null())
        throw RefusedConfiguration(std::string(engine) + " configuration whose \"" + key + "\" is not a list");
}

namespace {

// Refuses a document the engine would read otherwise, filters it in place.
void gated(const char *engine, Json &document, std::span<const ListAt> lists, void (*filter)(Json &))
{
    // The check comes first: the filter would take an object standing in a list's place for one
    // entry of that list.
    requireLists(engine, document, lists);
    filter(document);
}

const Json *keyOf(const Json &object, const char *key)
{
    // Any value that is not an object gives null rather than calling find on it, so callers chain
    // lookups over absent parts without checks.
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found == object.end() ? nullptr : &*found;
}

std::string_view textOf(const Json *value)
{
    // The view points into the document's own string and lives only as long as it; a null pointer
    // or a non-string gives an empty view, which isThisMachine rejects.
    return value && value->is_string() ? std::string_view(value->get_ref<const std::string &>()) : std::string_view();
}

// Each item of a list (or the one value given in its place).
template <class Each>
void eachOf(const Json *value, Each &&each)
{
    // A missing value visits nothing, while a null value is still passed to `each` once, where
    // keyOf and textOf treat it as empty.
    if (!value)
        return;
    if (!value->is_array()) {
        each(*value);
        return;
    }
    for (const Json &item : *value)
        each(item);
}

// An address that reaches this machine: a loopback or unspecified address
// (a connection to 0.0.0.0 or :: arrives here), or the name "localhost".
bool isThisMachine(std::string_view host)
{
    // Brackets and one trailing dot are stripped first, so "[::1]" is read as "::1" and
    // "localhost." as "localhost".
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    if (host.ends_with('.'))
        host.remove_suffix(1);
    const std::string name = goFolded(host);
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        const std::uint32_t address = ntohl(v4.s_addr);
        return (address >> 24) == 127 || address == 0;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6)
           && (v6.s6_addr[12] == 127 || (v6.s6_addr[12] | v6.s6_addr[13] | v6.s6_addr[14] | v6.s6_addr[15]) == 0);
}

// The host and port of "host:port" or "scheme://[user@]host[:port][/...]",
// as a URL reader takes them: the authority ends at "/", "?", "#" or "\\",
// the user at its last "@". The port is `otherwise` when the text names none.
std::pair<std::string_view, int> hostAndPort(std::string_view text, int otherwise)
{
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    text = text.substr(0, text.find_first_of("/?#\\"));
    if (const auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);
    const auto close = text.rfind(']');
    const auto colon = text.rfind(':');
    // A bare IPv6 literal has colons of its own.
    if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)
        || (close == std::string_view::npos && text.find(':') != colon))
        return {text, otherwise};
    // An unreadable port such as "host:abc" becomes 0, not `otherwise`, so it is never mistaken
    // for the default port.
    const std::optional<int> port = portNumber(Json(std::string(text.substr(colon + 1))));
    return {text.substr(0, colon), port.value_or(0)};
}

// What a finished document has its engine listen on and hand traffic to.
class SocketsRead {
public:
    void listens(const Json *port, bool socks)
    {
        // Missing, unreadable and non-positive ports are skipped; a SOCKS listener is recorded in
        // both sets.
        if (const std::optional<int> number = port ? portNumber(*port) : std::nullopt; number && *number > 0) {
            m_ports.insert(*number);
            if (socks)
                m_socks.insert(*number);
        }
    }
    void listensAt(std::string_view text, bool socks)
    {
        const Json port = hostAndPort(text, 0).second;
        listens(&port, socks);
    }
    // Traffic sent to `host` at `port` (a number or its text), `otherwise` when none is given.
    void sendsTo(std::string_view host, const Json *port, bool socks, int otherwise = 0)
    {
        // Only targets on this machine are recorded, since those are what requireOwnListeners
        // matches against the listeners.
        if (!isThisMachine(host))
            return;
        // A missing or null port takes `otherwise` (53 for a DNS server); an unreadable one is
        // recorded as port 0.
        const std::optional<int> number = port && !port->is_null() ? portNumber(*port) : otherwise;
        m_targets.insert({number.value_or(0), socks});
    }
    // Traffic sent to "host:port" or a URL's authority; `otherwise` when it names no port.
    void sendsToText(std::string_view text, int otherwise, bool socks)
    {
        const auto [host, port] = hostAndPort(text, otherwise);
        const Json number = port;
        // hostAndPort has already put `otherwise` in place, so the port passed on is never null.
        sendsTo(host, &number, socks);
    }
    void sendsTo(const Json &object, const char *hostKey, const char *portKey, bool socks = false, int otherwise = 0)
    {
        sendsTo(textOf(keyOf(object, hostKey)), keyOf(object, portKey), socks, otherwise);
    }

    StartText::Sockets sockets() const
    {
        // Each set is handed over in ascending order.
        return {{m_ports.begin(), m_ports.end()}, {m_socks.begin(), m_socks.end()}, {m_targets.begin(), m_targets.end()}};
    }

private:
    std::set<int> m_ports;
    std::set<int> m_socks;
    std::set<StartText::LocalTarget> m_targets;
};

// A DNS server written as an address or "scheme://address[:port][/path]".
void dnsServerAt(SocketsRead &read, std::string_view text)
{
    read.sendsToText(text, 53, false);
}

StartText::Sockets xraySockets(const Json &whole)
{
    SocketsRead read;
    eachOf(keyOf(whole, "inbounds"), [&](const Json &inbound) {
        const Json *settings = keyOf(inbound, "settings");
        // A SOCKS inbound counts as an open SOCKS listener unless its auth is "password"; a
        // missing auth counts as none.
        const bool socks = textOf(keyOf(inbound, "protocol")) == "socks"
                           && textOf(settings ? keyOf(*settings, "auth") : nullptr) != "password";
        read.listens(keyOf(inbound, "port"), socks);
        if (textOf(keyOf(inbound, "protocol")) == "dokodemo-door" && settings)
            read.sendsTo(*settings, "address", "port");
    });
    // The API listener is read from its "listen" text, and only its port is kept.
    if (const Json *api = keyOf(whole, "api"))
        read.listensAt(textOf(keyOf(*api, "listen")), false);
    eachOf(keyOf(whole, "outbounds"), [&](const Json &outbound) {
        const bool socks = textOf(keyOf(outbound, "protocol")) == "socks";
        if (const Json *settings = keyOf(outbound, "settings")) {
            read.sendsTo(*settings, "address", "port", socks);
            for (const char *list : {"vnext", "servers"})
                eachOf(keyOf(*settings, list),
                       [&](const Json &server) { read.sendsTo(server, "address", "port", socks); });
            // A peer's endpoint is "host:port" text rather than separate keys, with 0 when it
            // names no port.
            eachOf(keyOf(*settings, "peers"),
                   [&](const Json &peer) { read.sendsToText(textOf(keyOf(peer, "endpoint")), 0, false); });
        }
        const Json *stream = keyOf(outbound, "streamSettings");
        for (const char *transport : {"xhttpSettings", "splithttpSettings"}) {
            const Json *settings = stream ? keyOf(*stream, transport) : nullptr;
            // The download server may sit in the transport settings themselves or under their
            // "extra", and both places are read.
            for (const Json *holder : {settings, settings ? keyOf(*settings, "extra") : nullptr})
                if (const Json *download = holder ? keyOf(*holder, "downloadSettings") : nullptr)
                    read.sendsTo(*download, "address", "port");
        }
    });
    if (const Json *dns = keyOf(whole, "dns"))
        eachOf(keyOf(*dns, "servers"), [&](const Json &server) {
            // A server is a bare text, an object whose address is a URL, or an object with
            // separate address and port, the port being 53 when missing.
            if (server.is_string())
                dnsServerAt(read, server.get_ref<const std::string &>());
            else if (const std::string_view address = textOf(keyOf(server, "address"));
                     address.find("://") != address.npos)
                dnsServerAt(read, address);
            else
                read.sendsTo(address, keyOf(server, "port"), false, 53);
        });
    return read.sockets();
}

StartText::Sockets singBoxSockets(const Json &whole)
{
    SocketsRead read;
    eachOf(keyOf(whole, "inbounds"), [&](const Json &inbound) {
        const std::string_view type = textOf(keyOf(inbound, "type"));
        const Json *users = keyOf(inbound, "users");
        read.listens(keyOf(inbound, "listen_port"),
                     (type == "mixed" || type == "socks") && (!users || users->is_null() || users->empty()));
        read.sendsTo(inbound, "override_address", "override_port");
    });
    eachOf(keyOf(whole, "outbounds"), [&](const Json &outbound) {
        read.sendsTo(outbound, "server", "server_port", textOf(keyOf(outbound, "type")) == "socks");
        eachOf(keyOf(outbound, "peers"), [&](const Json &peer) { read.sendsTo(peer, "server", "server_port"); });
    });
    eachOf(keyOf(whole, "endpoints"), [&](const Json &endpoint) {
        eachOf(keyOf(endpoint, "peers"), [&](const Json &peer) { read.sendsTo(peer, "address", "port"); });
    });
    if (const Json *dns = keyOf(whole, "dns"))
        eachOf(keyOf(*dns, "servers"), [&](const Json &server) {
            // An address that is not text gives an empty host, which records nothing.
            if (const Json *address = keyOf(server, "address"))
                dnsServerAt(read, textOf(address));
            else
                read.sendsTo(server, "server", "server_port", false, 53);
        });
    if (const Json *ntp = keyOf(whole, "ntp"))
        read.sendsTo(*ntp, "server", "server_port");
    return read.sockets();
}

StartText::Sockets mieruSockets(const Json &config)
{
    SocketsRead read;
    // The SOCKS5 port counts as SOCKS; the HTTP proxy and RPC ports are listeners of another kind.
    read.listens(keyOf(config, "socks5Port"), true);
    for (const char *key : {"httpProxyPort", "rpcPort"})
        read.listens(keyOf(config, key), false);
    eachOf(keyOf(config, "profiles"), [&](const Json &profile) {
        eachOf(keyOf(profile, "servers"), [&](const Json &server) {
            // Both host keys are tried, so a server that names this machine under either key is
            // read.
            for (const char *hostKey : {"ipAddress", "domainName"}) {
                const std::string_view host = textOf(keyOf(server, hostKey));
                if (!isThisMachine(host))
                    continue;
                eachOf(keyOf(server, "portBindings"), [&](const Json &binding) {
                    if (const Json *port = keyOf(binding, "port"))
                        read.sendsTo(host, port, false);
                    // A range towards this machine is each port of it.
                    const std::string_view range = textOf(keyOf(binding, "portRange"));
                    // Example: "2000-2002" reads as first 2000 and last 2002 and records three
                    // targets; a range with no dash records only its one port.
                    const auto dash = range.find('-');
                    const std::optional<int> first = portNumber(Json(std::string(range.substr(0, dash))));
                    const std::optional<int> last =
                        dash == range.npos ? first : portNumber(Json(std::string(range.substr(dash + 1))));
                    // Runs only when both ends read; a range whose end lies below its start
                    // records nothing.
                    for (int port = first.value_or(1); first && last && port <= *last; ++port) {
                        const Json number = port;
                        read.sendsTo(host, &number, false);
                    }
                });
            }
        });
    });
    return read.sockets();
}

StartText::Sockets naiveSockets(const Json &config)
{
    SocketsRead read;
    const std::string_view listen = textOf(keyOf(config, "listen"));
    read.listensAt(listen, listen.starts_with("socks://") && listen.find('@') == listen.npos);
    std::string_view proxy = textOf(keyOf(config, "proxy"));
    while (!proxy.empty()) {
        const std::string_view uri = proxy.substr(0, proxy.find(','));
        const bool socks = uri.starts_with("socks://");
        read.sendsToText(uri, socks ? 1080 : uri.starts_with("http://") ? 80 : 443, socks);
        // Skips the hop and its comma, and stops cleanly at the end of the text.
        proxy.remove_prefix(std::min(proxy.size(), uri.size() + 1));
    }
    return read.sockets();
}

// The client's own inbound of the adapter mode: the mixed inbound sets the
// system proxy in proxy mode and the tunnel makes an interface, neither of
// which the service may ask for. An inbound that is exactly one of them (the
// tunnel under any name the client gives it) stays out of the gate and is put
// back where it stood.
bool ownInbound(const Json &inbound)
{
    // Built once from the client's own inbound makers; an inbound must equal one of them exactly.
    static const Json mixed = singbox::getMixedInbound().toJson();
    static const Json tunnels[] = {singbox::getTunConfig(true).toJson(), singbox::getTunConfig(false).toJson()};
    if (inbound == mixed)
        return true;
    const auto name = inbound.find("interface_name");
    if (!inbound.is_object() || name == inbound.end() || !name->is_string())
        return false;
    // Anchored at the very end: "$" also takes a name ending in a line break.
    static const QRegularExpression ownName(QRegularExpression::anchoredPattern(QStringLiteral("utun[0-9]{1,4}")));
    if (!ownName.match(QString::fromStdString(name->get_ref<const std::string &>())).hasMatch())
        return false;
    // Each tunnel is compared as a copy carrying the inbound's own interface name, so the name is
    // the only field allowed to differ.
    return std::any_of(std::begin(tunnels), std::end(tunnels), [&](Json tunnel) {
        tunnel["interface_name"] = *name;
        return tunnel == inbound;
    });
}

void singBoxWithOwnInbound(Json &whole)
{
    std::vector<std::pair<std::size_t, Json>> own;
    if (const auto inbounds = whole.find("inbounds"); inbounds != whole.end() && inbounds->is_array()) {
        auto &items = inbounds->get_ref<Json::array_t &>();
        // Walking from the back keeps the indices still to visit valid while items are erased, and
        // records the original positions in descending order.
        for (std::size_t i = items.size(); i-- > 0;)
            if (ownInbound(items[i])) {
                own.emplace_back(i, std::move(items[i]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    singBox(whole);
    if (own.empty())
        return;
    // The filter may have removed "inbounds" or left it as something else, so the list is created
    // anew if needed.
    Json &list = whole["inbounds"];
    if (!list.is_array())
        list = Json::array();
    auto &items = list.get_ref<Json::array_t &>();
    for (auto i = own.rbegin(); i != own.rend(); ++i)
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(i->first, items.size())), std::move(i->second));
}

// The client's own SOCKS inbound for a connection's Xray, as its link
// servers have it.
Json ownSocksInbound(const Json &whole)
{
    // The first of the client's own inbounds, used as is apart from its tag.
    Json inbound = v2rayInBound().front().toJson();
    // A tag of the service's own stays its own.
    bool tagTaken = false;
    eachOf(keyOf(whole, "inbounds"),
           [&](const Json &given) { tagTaken = tagTaken || textOf(keyOf(given, "tag")) == "socks"; });
    // If the service already uses the tag "socks", the added inbound takes "socks-" followed by
    // kHandOverPort, so the two do not clash.
    if (tagTaken)
        inbound["tag"] = "socks-" + std::to_string(kHandOverPort);
    return inbound;
}

} // namespace

StartText xrayStart(Json whole, bool handOver)
{
    gated("Xray", whole, kXrayLists, xray);
    // The hand-over inbound is added after the filter has run, so it is never filtered, and only
    // when no inbound already listens on kHandOverPort.
    if (handOver) {
        bool given = false;
        eachOf(keyOf(whole, "inbounds"), [&given](const Json &inbound) {
            given = given || portNumber(inbound.value("port", Json())) == kHandOverPort;
        });
        if (!given) {
            Json &inbounds = whole["inbounds"];
            if (!inbounds.is_array())
                inbounds = Json::array();
            inbounds.push_back(ownSocksInbound(whole));
        }
    }
    // Sockets are read from the finished document, including any added inbound, before the
    // document is moved into the writer.
    StartText::Sockets sockets = xraySockets(whole);
    return StartText(json::write(std::move(whole)), std::move(sockets));
}

StartText singBoxStart(Json whole)
{
    gated("sing-box", whole, kSingBoxLists, singBoxWithOwnInbound);
    StartText::Sockets sockets = singBoxSockets(whole);
    return StartText(json::write(std::move(whole)), std::move(sockets));
}

StartText mieruStart(Json config)
{
    gated("mieru", config, kMieruLists, mieru);
    StartText::Sockets sockets = mieruSockets(config);
    return StartText(json::write(std::move(config)), std::move(sockets));
}

StartText naiveStart(Json config)
{
    // Naive has no sections that must be lists; only the check that the document is an object
    // applies.
    gated("naive", config, {}, naive);
    StartText::Sockets sockets = naiveSockets(config);
    return StartText(json::write(std::move(config)), std::move(sockets));
}

void requireOwnListeners(std::initializer_list<const StartText *> start, std::optional<int> systemProxyPort)
{
    std::set<int> listening;
    std::set<int> socks;
    for (const StartText *text : start) {
        // Listeners are pooled across all engines, so a target of one engine may be served by
        // another engine of the same connection.
        listening.insert(text->ports().begin(), text->ports().end());
        socks.insert(text->socksPorts().begin(), text->socksPorts().end());
    }
    for (const StartText *text : start)
        for (const StartText::LocalTarget &target : text->localTargets())
            if (target.port >= kFirstUserPort && !(target.socks ? socks : listening).contains(target.port))
                throw RefusedConfiguration("traffic handed to the local port " + std::to_string(target.port)
                                           + ", where no engine of the connection listens"
                                           + (target.socks ? " with SOCKS" : ""));
    if (systemProxyPort && !socks.contains(*systemProxyPort))
        throw RefusedConfiguration("the system proxy's port " + std::to_string(*systemProxyPort)
                                   + " is no SOCKS listener of the connection's engines");
}

} // namespace velmorant::EngineConfigFilter
