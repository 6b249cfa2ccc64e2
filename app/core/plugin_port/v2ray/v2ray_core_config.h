// One complete Xray configuration and its writer.
#pragma once

#include "core/json/field_table.h"
#include "core/plugin_port/v2ray/outbound.h"
#include "core/plugin_port/v2ray/routing.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::v2ray {

struct Log {
    std::optional<std::string> loglevel{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct V2rayApi {
    std::optional<std::string> tag{};
    std::optional<std::string> listen{}; // host:port
    std::optional<std::vector<std::string>> services{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct Stats {
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

// The statistics switches; the engine gets all four on whatever they hold.
struct PolicySystem {
    std::optional<bool> statsInboundUplink{};
    std::optional<bool> statsInboundDownlink{};
    std::optional<bool> statsOutboundUplink{};
    std::optional<bool> statsOutboundDownlink{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct Policy {
    std::optional<PolicySystem> system{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

enum class DnsServerType { ADDRESS, ITEM };

struct DnsServer {
    std::string address{};
    std::optional<bool> skipFallback{};
    DnsServerType kind = DnsServerType::ADDRESS;
    // A bare address text for ADDRESS, an object for ITEM.
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct Dns {
    std::optional<Json> hosts{}; // an object: domain pattern to address or domain
    std::optional<std::vector<DnsServer>> servers{};
    std::optional<std::string> queryStrategy{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

// A fake-DNS pool. Nothing builds one; the section is absent or empty.
struct FakeDns {
    std::optional<std::string> ipPool{};
    std::optional<int> poolSize{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct Sniffing {
    std::optional<std::vector<std::string>> destOverride{};
    std::optional<bool> enabled{};
    std::optional<bool> routeOnly{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct InBound {
    struct Settings {
        std::optional<std::string> auth{};
        std::optional<bool> udp{};
        std::optional<bool> allowTransparent{};
        std::optional<std::string> address{};
        std::optional<std::string> network{};
        std::optional<int> port{};
        Json toJson() const;
        void writeTo(json::Writer &w) const;
    };

    // Not written: inbounds listen on the loopback address only.
    std::optional<std::string> listen{};
    int port = 0;
    std::string protocol{};
    Settings settings{};
    std::optional<Sniffing> sniffing{};
    std::optional<std::string> tag{};

    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

struct V2rayCoreConfig {
    std::optional<Log> log{};
    std::optional<std::vector<FakeDns>> fakedns{};
    std::optional<Dns> dns{};
    std::vector<InBound> inbounds{};
    std::optional<std::vector<OutBound>> outbounds{};
    // Server-supplied JSON text: a whole configuration (object) or an outbound list (array).
    std::optional<std::string> customOutbounds{};
    std::optional<V2Routing> routing{};
    // Its absence also drops the routing's balancers from the output.
    std::optional<BurstObservatory> burstObservatory{};
    std::optional<V2rayApi> api{};
    std::optional<Stats> stats{};
    std::optional<Policy> policy{};
    // JSON text of a routing object that takes the place of `routing`.
    std::optional<std::string> customRouting{};

    // `forRunning`: the text starts the engine (domain rules applied to the routing).
    // A whole configuration is written as its text decoded, less what
    // EngineConfigFilter::xray drops.
    // Throws nlohmann's parse_error for custom texts that are not JSON and
    // json::JsonTypeError for custom texts of the wrong shape.
    Json toJson(bool forRunning = false) const;
    // The text of write(toJson(true)), written from the records where the
    // sections allow it. Throws as toJson(). A given `outboundList` (an array
    // read from customOutbounds once) is written in the text's place.
    std::string runText(std::optional<Json> outboundList = std::nullopt) const;
    // The document runText writes, as a tree (for the engine gate).
    Json runDocument(std::optional<Json> outboundList = std::nullopt) const;

    // A copy for one connection. It differs from its source: an empty fake-DNS
    // list; inbounds listen on 127.0.0.1, keep only auth, udp and
    // allowTransparent of their settings and always carry a sniffing record; the
    // DNS section drops its query strategy. Nothing is shared with the source.
    V2rayCoreConfig deepCopy() const;

private:
    // toJson with the outbound list (an array) standing in for customOutbounds.
    Json treeWith(std::optional<Json> outboundList, bool forRunning) const;
};

} // namespace velmorant::v2ray
