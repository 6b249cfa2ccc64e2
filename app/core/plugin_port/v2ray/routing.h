// The "routing" and "burstObservatory" sections of an Xray configuration, and
// the dashboard's settings of the engine's own delay probing.
#pragma once

#include "core/json/field_table.h"
#include "core/utils/shared_optional.h"

#include <optional>
#include <string>
#include <vector>

namespace velmorant::v2ray {

using json::Json;

// A list of texts as the service may send it: entries may be null.
using TextList = std::vector<std::optional<std::string>>;

struct Rule {
    std::optional<std::string> domainMatcher{};
    std::optional<std::string> type{};
    std::optional<TextList> domain{};
    std::optional<TextList> ip{};
    std::optional<std::string> port{};
    std::optional<std::string> sourcePort{};
    std::optional<std::string> network{};
    std::optional<TextList> source{};
    std::optional<TextList> user{};
    std::optional<TextList> inboundTag{};
    std::optional<TextList> protocol{};
    std::optional<std::string> attrs{};
    std::optional<std::string> outboundTag{};
    std::optional<std::string> balancerTag{};
    std::optional<bool> enabled{};

    // A rule read from JSON keeps its type as given; this one defaults to "field".
    Rule() = default;
    explicit Rule(std::optional<std::string> outboundTag, std::optional<std::string> type = "field");

    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    static Rule fromJson(const Json &j);
};

struct Strategy {
    std::optional<std::string> type{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    static Strategy fromJson(const Json &j);
};

struct Balancer {
    std::optional<std::string> tag{};
    std::optional<std::vector<std::string>> selector{};
    Strategy strategy{};
    std::optional<std::string> fallbackTag{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    static Balancer fromJson(const Json &j);
};

struct V2Routing {
    std::optional<std::string> domainStrategy{};
    std::optional<std::string> domainMatcher{};
    // Copies share the rules until one changes them: a server's routing may
    // hold tens of thousands, and its record is copied as it is chosen.
    SharedOptional<std::vector<Rule>> rules{};
    std::optional<std::vector<Balancer>> balancers{};
    static const std::vector<json::Field<V2Routing>> &table();
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    static V2Routing fromJson(const Json &j);
};

struct PingConfig {
    std::optional<std::string> destination{};
    std::optional<std::string> connectivity{};
    std::optional<std::string> interval{};
    std::optional<int> sampling{};
    std::optional<std::string> timeout{};
    // The client's own key: the balancer strategy of the fastest-server search.
    std::optional<std::string> balancer_strategy_type{};

    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
    static PingConfig fromJson(const Json &j);
    // The probing settings for the engine: the given values over the defaults,
    // without the client's own key.
    static PingConfig forRunning(const std::optional<PingConfig> &config);
};

struct BurstObservatory {
    std::optional<std::vector<std::string>> subjectSelector{};
    std::optional<PingConfig> pingConfig{};
    Json toJson() const;
    void writeTo(json::Writer &w) const; // the text of toJson()
};

} // namespace velmorant::v2ray
