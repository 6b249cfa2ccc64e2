/*
 * Reads and writes the routing section (rules, balancers and their strategies) and the burst
 * observatory with its ping settings. Each record uses one static field table, shared by toJson,
 * writeTo and, where present, fromJson. fromJson starts from a default record and lets readFields
 * fill it from that table, so reading and writing use the same member names.
 * PingConfig::forRunning gives the settings the observatory runs with, filling each unset member
 * from a fixed default.
 */
#include "core/plugin_port/v2ray/routing.h"

namespace velmorant::v2ray {

using json::field;
using json::Field;
using json::readFields;
using json::writeFields;
using json::writeObject;

namespace {

const std::vector<Field<Rule>> &ruleTable()
{
    // The same member list serves Rule::toJson, writeTo and fromJson, so changing a name here
    // changes reading and writing together.
    static const std::vector<Field<Rule>> table{
        field("domainMatcher", &Rule::domainMatcher),
        field("type", &Rule::type),
        field("domain", &Rule::domain),
        field("ip", &Rule::ip),
        field("port", &Rule::port),
        field("sourcePort", &Rule::sourcePort),
        field("network", &Rule::network),
        field("source", &Rule::source),
        field("user", &Rule::user),
        field("inboundTag", &Rule::inboundTag),
        field("protocol", &Rule::protocol),
        field("attrs", &Rule::attrs),
        field("outboundTag", &Rule::outboundTag),
        field("balancerTag", &Rule::balancerTag),
        field("enabled", &Rule::enabled),
    };
    return table;
}

const std::vector<Field<Strategy>> &strategyTable()
{
    static const std::vector<Field<Strategy>> table{field("type", &Strategy::type)};
    return table;
}

const std::vector<Field<Balancer>> &balancerTable()
{
    static const std::vector<Field<Balancer>> table{
        field("tag", &Balancer::tag),
        field("selector", &Balancer::selector),
        field("strategy", &Balancer::strategy),
        field("fallbackTag", &Balancer::fallbackTag),
    };
    return table;
}

} // namespace

// Unlike the other routing tables, this one is a member of V2Routing rather than local to the
// file.
const std::vector<Field<V2Routing>> &V2Routing::table()
{
    static const std::vector<Field<V2Routing>> table{
        field("domainStrategy", &V2Routing::domainStrategy),
        field("domainMatcher", &V2Routing::domainMatcher),
        field("rules", &V2Routing::rules),
        field("balancers", &V2Routing::balancers),
    };
    return table;
}

namespace {

const std::vector<Field<PingConfig>> &pingTable()
{
    using P = PingConfig;
    static const std::vector<Field<P>> table{
        field("destination", &P::destination), field("connectivity", &P::connectivity),
        field("interval", &P::interval),       field("sampling", &P::sampling),
        field("timeout", &P::timeout),         field("balancer_strategy_type", &P::balancer_strategy_type),
    };
    return table;
}

// Starts from a default-constructed record, so any member that readFields leaves untouched keeps
// its initial value.
template <class Record>
Record readRecord(const Json &j, const std::vector<Field<Record>> &table)
{
    Record r;
    readFields(r, j, table);
    return r;
}

} // namespace

// Only type and outboundTag are set; every other member keeps its default.
Rule::Rule(std::optional<std::string> outboundTag_, std::optional<std::string> type_)
    : type(std::move(type_)), outboundTag(std::move(outboundTag_))
{
}

Json Rule::toJson() const
{
    return writeFields(*this, ruleTable());
}
void Rule::writeTo(json::Writer &w) const
{
    writeObject(*this, ruleTable(), w);
}
Rule Rule::fromJson(const Json &j)
{
    return readRecord(j, ruleTable());
}

Json Strategy::toJson() const
{
    return writeFields(*this, strategyTable());
}
void Strategy::writeTo(json::Writer &w) const
{
    writeObject(*this, strategyTable(), w);
}
Strategy Strategy::fromJson(const Json &j)
{
    return readRecord(j, strategyTable());
}

Json Balancer::toJson() const
{
    return writeFields(*this, balancerTable());
}
void Balancer::writeTo(json::Writer &w) const
{
    writeObject(*this, balancerTable(), w);
}

Balancer Balancer::fromJson(const Json &j)
{
    // An object with no "strategy", or with a null one, is refused before reading. A value that is
    // not an object goes straight to readRecord.
    if (j.is_object() && (!j.contains("strategy") || j["strategy"].is_null()))
        throw json::JsonTypeError("\"strategy\": missing");
    return readRecord(j, balancerTable());
}

Json V2Routing::toJson() const
{
    return writeFields(*this, table());
}
void V2Routing::writeTo(json::Writer &w) const
{
    writeObject(*this, table(), w);
}
V2Routing V2Routing::fromJson(const Json &j)
{
    return readRecord(j, table());
}

Json PingConfig::toJson() const
{
    return writeFields(*this, pingTable());
}
void PingConfig::writeTo(json::Writer &w) const
{
    writeObject(*this, pingTable(), w);
}
PingConfig PingConfig::fromJson(const Json &j)
{
    return readRecord(j, pingTable());
}

PingConfig PingConfig::forRunning(const std::optional<PingConfig> &config)
{
    // An absent config is treated as an empty one, so every member set below then takes its
    // default.
    const PingConfig given = config.value_or(PingConfig{});
    // A fresh record gets only the five members set below, so balancer_strategy_type from the
    // given config is not carried over. For example, a config with interval "30m" and no sampling
    // gives interval "30m", sampling 3 and timeout "10s".
    PingConfig out;
    out.destination = given.destination.value_or("http://www.gstatic.com/generate_204");
    out.connectivity = given.connectivity.value_or("http://www.google.com/gen_204");
    out.interval = given.interval.value_or("1h");
    out.sampling = given.sampling.value_or(3);
    out.timeout = given.timeout.value_or("10s");
    return out;
}

namespace {

const std::vector<Field<BurstObservatory>> &observatoryTable()
{
    static const std::vector<Field<BurstObservatory>> table{
        field("subjectSelector", &BurstObservatory::subjectSelector),
        field("pingConfig", &BurstObservatory::pingConfig),
    };
    return table;
}

} // namespace

Json BurstObservatory::toJson() const
{
    return writeFields(*this, observatoryTable());
}
void BurstObservatory::writeTo(json::Writer &w) const
{
    writeObject(*this, observatoryTable(), w);
}

} // namespace velmorant::v2ray
