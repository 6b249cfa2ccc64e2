#include "core/plugin_port/engine_config_filter.h"

#include "core/plugin_port/engine_gate/door.h"
#include "core/plugin_port/engine_gate/gate.h"
#include "core/plugin_port/engine_gate/rules.h"
#include "core/plugin_port/sing_box/inbound/tun_inbound.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The filter's entries: each engine's document rebuilt after its shapes
// (engine_gate/gate.h), then what the shapes cannot say: listeners on the
// loopback address, user-space WireGuard, naive's listen, and what names a
// DNS server that went (engine_gate/rules.h). The door (engine_gate/door.cpp)
// makes the start texts from these.
namespace velmorant::EngineConfigFilter {

using json::Json;

namespace {

// Sets `key` to `value` unless it holds it already; an absent key is appended.
void force(Json &object, const char *key, const Json &value, std::string_view path, Notes &notes)
{
    const auto found = object.find(key);
    if (found != object.end() && *found == value)
        return;
    notes.changed(path, key);
    object[key] = value;
}


// What a sing-box configuration may do besides its shape: its inbounds (a
// tunnel is never the service's) listen on this machine only, and a hosts
// server reads only files inside the engine folder.
void singBoxListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds",
                  [&gate](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", gate.notes()); });
    if (const auto dns = whole.find("dns"); dns != whole.end() && dns->is_object())
        forEachObject(*dns, "servers", [&gate](Json &server) {
            const auto path = server.find("path");
            if (typeOf(server) == "hosts" && path != server.end() && !gate.fileAllowed(*path)) {
                gate.notes().dropped("dns.servers.", "path");
                server.erase(path);
            }
        });
}

void userSpaceWireGuard(Json &outbound, Notes &notes);

// Xray's inbounds listen on this machine only, and its WireGuard stays in
// user space: as root on Linux it would make a kernel interface.
void xrayListeners(Json &whole, Gate &gate)
{
    forEachObject(whole, "inbounds",
                  [&gate](Json &inbound) { force(inbound, "listen", kLoopback, "inbounds.", gate.notes()); });
    forEachObject(whole, "outbounds", [&gate](Json &outbound) { userSpaceWireGuard(outbound, gate.notes()); });
}

void userSpaceWireGuard(Json &outbound, Notes &notes)
{
    const auto protocol = outbound.find("protocol");
    if (protocol == outbound.end() || *protocol != "wireguard")
        return;
    Json &settings = outbound["settings"];
    if (!settings.is_object())
        settings = Json::object();
    force(settings, "noKernelTun", true, "outbounds.settings.", notes);
}

// A whole configuration, rebuilt after its shape; then its listeners stay on this machine.
void rebuildWhole(Json &whole, const char *engine, Shapes &shapes, void (*listeners)(Json &, Gate &))
{
    if (!whole.is_object())
        return;
    Gate gate(engine, shapes);
    gate.rebuild(whole, "root");
    listeners(whole, gate);
}

// A part of a configuration (an outbound list, a route), rebuilt after its shape.
void rebuildPart(Json &part, const char *engine, Shapes &shapes, const char *shape, const char *path,
                 void (*after)(Json &, Notes &) = nullptr)
{
    Gate gate(engine, shapes);
    gate.rebuild(part, shape, path);
    if (after && part.is_array())
        for (Json &item : part)
            if (item.is_object())
                after(item, gate.notes());
}

} // namespace

void singBox(Json &whole)
{
    if (!whole.is_object())
        return;
    requireLists("sing-box", whole, kSingBoxLists);
    const std::set<std::string, std::less<>> given = dnsServerTags(whole);
    Gate gate("sing-box", singBoxShapes());
    gate.rebuild(whole, "root");
    singBoxListeners(whole, gate);
    const std::set<std::string, std::less<>> kept = dnsServerTags(whole);
    std::set<std::string, std::less<>> gone;
    std::set_difference(given.begin(), given.end(), kept.begin(), kept.end(), std::inserter(gone, gone.end()));
    forgetDnsServers(whole, std::move(gone), gate.notes());
}

void singBoxOutbounds(Json &list)
{
    requireList("sing-box", list, "outbounds");
    rebuildPart(list, "sing-box", singBoxShapes(), "outbound", "outbounds.");
}

void singBoxRoute(Json &route)
{
    if (route.is_object())
        requireLists("sing-box", route, kSingBoxRouteLists);
    rebuildPart(route, "sing-box", singBoxShapes(), "route", "route.");
}

namespace {

// Records write their own keys, but their values are the service's: each goes
// through the same gate as a text, and is read again when it lost anything.
template <class Record>
void gateRecords(std::optional<std::vector<std::unique_ptr<Record>>> &records, Gate &gate, const char *shape,
                 const char *path)
{
    if (!records)
        return;
    // A record of a kind root may not run goes.
    std::erase_if(*records, [&](std::unique_ptr<Record> &record) {
        if (!record)
            return false;
        Json written = record->toJson();
        const std::size_t before = gate.edits();
        if (!gate.rebuild(written, shape, path))
            return true;
        if (gate.edits() != before)
            record = Record::fromJson(written);
        return false;
    });
}

} // namespace

void singBoxRecords(singbox::SingBoxCoreConfig &config)
{
    Gate gate("sing-box", singBoxShapes());
    gateRecords(config.outbounds, gate, "outbound", "outbounds.");
    gateRecords(config.inbounds, gate, "inbound", "inbounds.");
    Notes &notes = gate.notes();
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
}

void xray(Json &whole)
{
    if (whole.is_object())
        requireLists("Xray", whole, kXrayLists);
    rebuildWhole(whole, "Xray", xrayShapes(), xrayListeners);
}

void xrayOutbounds(Json &list)
{
    requireList("Xray", list, "outbounds");
    rebuildPart(list, "Xray", xrayShapes(), "outbound", "outbounds.", userSpaceWireGuard);
}

void xrayRouting(Json &routing)
{
    if (routing.is_object())
        requireLists("Xray", routing, kXrayRoutingLists);
    rebuildPart(routing, "Xray", xrayShapes(), "routing", "routing.");
}

void mieru(Json &config)
{
    if (!config.is_object())
        return;
    Gate gate("mieru", mieruShapes());
    // Its SOCKS port is where sing-box hands it the connection's traffic.
    force(config, "socks5Port", kHandOverPort, "", gate.notes());
    gate.rebuild(config, "root");
    for (const char *key : {"socks5ListenLAN", "httpProxyListenLAN"})
        if (const auto found = config.find(key); found != config.end() && *found != false)
            force(config, key, false, "", gate.notes());
}

std::string ownNaiveListen()
{
    return std::string("socks://") + kLoopback + ":" + std::to_string(kHandOverPort);
}

void naive(Json &config)
{
    if (!config.is_object())
        return;
    Gate gate("naive", naiveShapes());
    gate.rebuild(config, "root");
    // Without "listen" naive listens on every address; the client's own is
    // where sing-box hands it the connection's traffic.
    const auto listen = config.find("listen");
    if (listen != config.end() && *listen == ownNaiveListen())
        return;
    gate.notes().changed("", "listen");
    if (listen != config.end()) {
        *listen = ownNaiveListen();
        return;
    }
    Json first = Json::object();
    first["listen"] = ownNaiveListen();
    for (auto it = config.begin(); it != config.end(); ++it)
        first[it.key()] = std::move(it.value());
    config = std::move(first);
}

} // namespace velmorant::EngineConfigFilter
