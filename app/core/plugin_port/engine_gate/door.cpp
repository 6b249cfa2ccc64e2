#include "core/plugin_port/engine_config_filter.h"

#include "core/json/write.h"
#include "core/plugin_port/engine_gate/door.h"
#include "core/plugin_port/engine_gate/gate.h"
#include "core/plugin_port/engine_gate/value_kinds.h"
#include "core/plugin_port/sing_box/sing_config_style.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <set>

namespace velmorant::EngineConfigFilter {

using json::Json;

void requireLists(const char *engine, const Json &document, std::span<const ListAt> lists)
{
    if (!document.is_object())
        throw RefusedConfiguration(std::string(engine) + " configuration that is not an object");
    for (const ListAt &at : lists) {
        const Json *holder = &document;
        if (*at.section) {
            const auto section = document.find(at.section);
            if (section == document.end() || !section->is_object())
                continue;
            holder = &*section;
        }
        const auto list = holder->find(at.key);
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
    requireLists(engine, document, lists);
    filter(document);
}

// The ports a finished document has its engine listen on, each once, in increasing order.
class ListeningPorts {
public:
    void add(const Json *value)
    {
        if (const std::optional<int> port = value ? portNumber(*value) : std::nullopt; port && *port > 0)
            m_ports.insert(*port);
    }
    // The port of "host:port", or of "scheme://[user@]host[:port]" as a URL
    // reader takes it: the authority ends at "/", "?", "#" or "\\", the user
    // at its last "@"; `otherwise` when the text names none.
    void addFromText(std::string_view text, int otherwise)
    {
        if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
            text.remove_prefix(scheme + 3);
        text = text.substr(0, text.find_first_of("/?#\\"));
        if (const auto at = text.rfind('@'); at != std::string_view::npos)
            text.remove_prefix(at + 1);
        const auto close = text.rfind(']');
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) {
            if (otherwise > 0)
                m_ports.insert(otherwise);
            return;
        }
        const Json port = std::string(text.substr(colon + 1));
        add(&port);
    }
    std::vector<int> ports() const { return {m_ports.begin(), m_ports.end()}; }

private:
    std::set<int> m_ports;
};

const Json *keyOf(const Json &object, const char *key)
{
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found == object.end() ? nullptr : &*found;
}

void addInboundPorts(ListeningPorts &listening, const Json &document, const char *key)
{
    if (const Json *inbounds = keyOf(document, "inbounds"); inbounds && inbounds->is_array())
        for (const Json &inbound : *inbounds)
            listening.add(keyOf(inbound, key));
}

// The client's own inbound of the adapter mode: the mixed inbound sets the
// system proxy in proxy mode and the tunnel makes an interface, neither of
// which the service may ask for. An inbound that is exactly one of them (the
// tunnel under any name the client gives it) stays out of the gate and is put
// back where it stood.
bool ownInbound(const Json &inbound)
{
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
        for (std::size_t i = items.size(); i-- > 0;)
            if (ownInbound(items[i])) {
                own.emplace_back(i, std::move(items[i]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    singBox(whole);
    if (own.empty())
        return;
    Json &list = whole["inbounds"];
    if (!list.is_array())
        list = Json::array();
    auto &items = list.get_ref<Json::array_t &>();
    for (auto i = own.rbegin(); i != own.rend(); ++i)
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(i->first, items.size())), std::move(i->second));
}

} // namespace

StartText xrayStart(Json whole)
{
    gated("Xray", whole, kXrayLists, xray);
    ListeningPorts listening;
    addInboundPorts(listening, whole, "port");
    const Json *api = keyOf(whole, "api");
    if (const Json *listen = api ? keyOf(*api, "listen") : nullptr; listen && listen->is_string())
        listening.addFromText(listen->get_ref<const std::string &>(), 0);
    return StartText(json::write(std::move(whole)), listening.ports());
}

StartText singBoxStart(Json whole)
{
    gated("sing-box", whole, kSingBoxLists, singBoxWithOwnInbound);
    ListeningPorts listening;
    addInboundPorts(listening, whole, "listen_port");
    return StartText(json::write(std::move(whole)), listening.ports());
}

StartText mieruStart(Json config)
{
    gated("mieru", config, kMieruLists, mieru);
    ListeningPorts listening;
    for (const char *key : {"socks5Port", "httpProxyPort", "rpcPort"})
        listening.add(keyOf(config, key));
    return StartText(json::write(std::move(config)), listening.ports());
}

StartText naiveStart(Json config)
{
    gated("naive", config, {}, naive);
    // naive listens on its default port when "listen" names none, or is not given.
    constexpr int kNaiveDefaultPort = 1080;
    ListeningPorts listening;
    const Json *listen = keyOf(config, "listen");
    listening.addFromText(listen && listen->is_string() ? std::string_view(listen->get_ref<const std::string &>())
                                                        : std::string_view(),
                          kNaiveDefaultPort);
    return StartText(json::write(std::move(config)), listening.ports());
}


} // namespace velmorant::EngineConfigFilter
