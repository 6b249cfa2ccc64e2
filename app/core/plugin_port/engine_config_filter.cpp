#include "core/plugin_port/engine_config_filter.h"

#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "core/utils/app_print.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::EngineConfigFilter {

using json::Json;

namespace {

using Keys = std::initializer_list<std::string_view>;

// What one configuration lost, printed once by key name.
class Notes {
public:
    explicit Notes(const char *engine) : m_engine(engine) {}

    void dropped(std::string_view path, std::string_view key) { add(m_dropped, path, key); }
    void changed(std::string_view path, std::string_view key) { add(m_changed, path, key); }

    void print() const
    {
        if (m_dropped.empty() && m_changed.empty())
            return;
        std::string line = std::string("vesk ") + m_engine + " configuration from the service:";
        if (!m_dropped.empty())
            line += " dropped " + joined(m_dropped) + ";";
        if (!m_changed.empty())
            line += " changed " + joined(m_changed) + ";";
        appPrint(logConnection(), QString::fromStdString(line));
    }

private:
    // Key names come from the service too: kept short and on one line.
    static void add(std::vector<std::string> &list, std::string_view path, std::string_view key)
    {
        std::string name(path);
        for (const char c : key.substr(0, 48))
            name += (c >= 0x20 && c < 0x7f) ? c : '?';
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(std::move(name));
    }

    static std::string joined(const std::vector<std::string> &names)
    {
        std::string text;
        for (const std::string &name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    const char *m_engine;
    std::vector<std::string> m_dropped;
    std::vector<std::string> m_changed;
};

bool isOneOf(std::string_view key, Keys keys)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Keeps the object's members whose key is allowed, in their order.
void keepOnly(Json &object, Keys allowed, std::string_view path, Notes &notes)
{
    if (!object.is_object())
        return;
    for (auto it = object.begin(); it != object.end();) {
        if (isOneOf(it.key(), allowed)) {
            ++it;
            continue;
        }
        notes.dropped(path, it.key());
        it = object.erase(it);
    }
}

void drop(Json &object, Keys keys, std::string_view path, Notes &notes)
{
    if (!object.is_object())
        return;
    for (const std::string_view key : keys) {
        const auto found = object.find(key);
        if (found == object.end())
            continue;
        notes.dropped(path, key);
        object.erase(found);
    }
}

// Sets `key` to `value` unless it holds it already; an absent key is appended.
void force(Json &object, const char *key, const Json &value, std::string_view path, Notes &notes)
{
    const auto found = object.find(key);
    if (found != object.end() && *found == value)
        return;
    notes.changed(path, key);
    object[key] = value;
}

template <class Each>
void forEachObject(Json &whole, const char *list, Each &&each)
{
    const auto found = whole.find(list);
    if (found == whole.end() || !found->is_array())
        return;
    for (Json &item : *found)
        if (item.is_object())
            each(item);
}

std::string_view typeOf(const Json &object)
{
    const auto found = object.find("type");
    return found != object.end() && found->is_string() ? std::string_view(found->get_ref<const std::string &>())
                                                       : std::string_view();
}

// The client's own statistics API (the traffic reports), as the injector writes it.
const Json &ownStatsApi()
{
    static const Json api = V2ConfigInjector::statsApi().toJson();
    return api;
}

// "scheme://[user@]host[:port][/rest]" with the host replaced by the loopback
// address; none when the text has no scheme.
std::optional<std::string> onLoopback(const std::string &listen)
{
    const auto schemeEnd = listen.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return std::nullopt;
    const std::string rest = listen.substr(schemeEnd + 3);
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
    const auto at = authority.rfind('@');
    const std::string user = at == std::string::npos ? std::string() : authority.substr(0, at + 1);
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string port;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':')
                return std::nullopt;
            port = hostPort.substr(close + 1);
        }
    } else if (const auto colon = hostPort.rfind(':'); colon != std::string::npos) {
        port = hostPort.substr(colon);
    }
    if (port == ":"
        || (port.size() > 1 && !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return std::nullopt;
    return listen.substr(0, schemeEnd + 3) + user + kLoopback + port + tail;
}

} // namespace

void singBox(Json &whole)
{
    if (!whole.is_object())
        return;
    Notes notes("sing-box");
    keepOnly(whole, {"log", "dns", "ntp", "inbounds", "outbounds", "endpoints", "route"}, "", notes);
    if (const auto log = whole.find("log"); log != whole.end())
        keepOnly(*log, {"disabled", "level", "timestamp"}, "log.", notes);
    if (const auto ntp = whole.find("ntp"); ntp != whole.end())
        drop(*ntp, {"write_to_system"}, "ntp.", notes);
    forEachObject(whole, "inbounds", [&notes](Json &inbound) {
        // The tunnel is an interface, not a port; it has no listen address.
        if (typeOf(inbound) == "tun")
            return;
        force(inbound, "listen", kLoopback, "inbounds.", notes);
        // Certificates fetched for a server would be written and their challenges answered on the network.
        if (const auto tls = inbound.find("tls"); tls != inbound.end())
            drop(*tls, {"acme"}, "inbounds.tls.", notes);
    });
    // A tor outbound would run the program it names and write its data folder.
    forEachObject(whole, "outbounds", [&notes](Json &outbound) {
        if (typeOf(outbound) == "tor")
            drop(outbound, {"executable_path", "data_directory"}, "outbounds.", notes);
    });
    // WireGuard is a client connection; its own listening port is not needed.
    if (const auto endpoints = whole.find("endpoints"); endpoints != whole.end() && endpoints->is_array()) {
        auto &list = endpoints->get_ref<Json::array_t &>();
        std::erase_if(list, [&notes](const Json &endpoint) {
            if (endpoint.is_object() && typeOf(endpoint) == "wireguard")
                return false;
            notes.dropped("endpoints", "[not wireguard]");
            return true;
        });
        for (Json &endpoint : list)
            drop(endpoint, {"listen_port"}, "endpoints.", notes);
    }
    notes.print();
}

void singBoxRecords(singbox::SingBoxCoreConfig &config)
{
    Notes notes("sing-box");
    if (config.experimental) {
        config.experimental.reset();
        notes.dropped("", "experimental");
    }
    if (config.inbounds)
        for (const auto &inbound : *config.inbounds) {
            if (!inbound || dynamic_cast<const singbox::TunInbound *>(inbound.get()))
                continue;
            std::optional<singbox::ListenFields> *listening = inbound->listening();
            if (!listening)
                continue;
            if (!*listening)
                listening->emplace();
            if ((*listening)->listen != kLoopback) {
                (*listening)->listen = kLoopback;
                notes.changed("inbounds.", "listen");
            }
        }
    notes.print();
}

void xray(Json &whole)
{
    if (!whole.is_object())
        return;
    Notes notes("Xray");
    keepOnly(whole,
             {"log", "api", "dns", "fakedns", "routing", "policy", "inbounds", "outbounds", "transport", "stats",
              "observatory", "burstObservatory"},
             "", notes);
    if (const auto log = whole.find("log"); log != whole.end())
        keepOnly(*log, {"loglevel", "dnsLog", "maskAddress"}, "log.", notes);
    // Any other API would let a local process (or the network) change the routing as root.
    if (const auto api = whole.find("api"); api != whole.end() && *api != ownStatsApi()) {
        notes.dropped("", "api");
        whole.erase(api);
    }
    forEachObject(whole, "inbounds",
                  [&notes](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", notes); });
    notes.print();
}

void mieru(Json &config)
{
    if (!config.is_object())
        return;
    Notes notes("mieru");
    for (const char *key : {"socks5ListenLAN", "httpProxyListenLAN"})
        if (const auto found = config.find(key); found != config.end() && *found != false)
            force(config, key, false, "", notes);
    notes.print();
}

void naive(Json &config)
{
    if (!config.is_object())
        return;
    Notes notes("naive");
    keepOnly(config,
             {"listen", "proxy", "insecure-concurrency", "extra-headers", "host-resolver-rules", "resolver-range"}, "",
             notes);
    if (const auto listen = config.find("listen"); listen != config.end()) {
        const std::optional<std::string> local =
            listen->is_string() ? onLoopback(listen->get_ref<const std::string &>()) : std::nullopt;
        if (!local) {
            notes.dropped("", "listen");
            config.erase(listen);
        } else if (*local != *listen) {
            notes.changed("", "listen");
            *listen = *local;
        }
    }
    notes.print();
}

} // namespace velmorant::EngineConfigFilter
