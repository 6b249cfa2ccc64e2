#include "core/plugin_port/sing_box/plugin/mieru_config.h"

#include "core/utils/app_print.h"

#include <charconv>
#include <random>
#include <utility>

namespace velmorant::singbox {

namespace {

using Names = std::vector<std::pair<const char *, int>>;

const Names loggingLevels{{"DEFAULT", 0}, {"FATAL", 1}, {"ERROR", 2}, {"WARN", 3},
                          {"INFO", 4},    {"DEBUG", 5}, {"TRACE", 6}};
const Names multiplexingLevels{{"MULTIPLEXING_DEFAULT", 0},
                               {"MULTIPLEXING_OFF", 1},
                               {"MULTIPLEXING_LOW", 2},
                               {"MULTIPLEXING_MIDDLE", 3},
                               {"MULTIPLEXING_HIGH", 4}};
const Names transportProtocols{{"UNKNOWN_TRANSPORT_PROTOCOL", 0}, {"UDP", 1}, {"TCP", 2}};

// An integer stays; a known name becomes its number; another text stays.
Json enumNumber(const Json &value, const Names &names)
{
    if (value.is_number_integer())
        return value;
    if (!value.is_string())
        json::throwTypeError("string or integer", value);
    for (const auto &[name, number] : names) {
        if (value == name)
            return number;
    }
    return value;
}

template <class R>
Field<R> enumField(std::string key, std::optional<Json> R::*member, const Names &names)
{
    Field<R> f = json::field(std::move(key), member);
    f.write = [member, &names](const R &r) { return enumNumber(*(r.*member), names); };
    return f;
}

bool readBound(const std::string &text, std::int64_t &bound)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bound);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

} // namespace

using json::field;

const std::vector<Field<MieruUser>> &MieruUser::table()
{
    static const std::vector<Field<MieruUser>> t{field("name", &MieruUser::name),
                                                 field("password", &MieruUser::password)};
    return t;
}

const std::vector<Field<Multiplexing>> &Multiplexing::table()
{
    static const std::vector<Field<Multiplexing>> t{enumField("level", &Multiplexing::level, multiplexingLevels)};
    return t;
}

const std::vector<Field<MieruPortBindings>> &MieruPortBindings::table()
{
    using B = MieruPortBindings;
    static const std::vector<Field<B>> t{
        field("port", &B::port),
        field("portRange", &B::portRange),
        enumField("protocol", &B::protocol, transportProtocols),
    };
    return t;
}

const std::vector<Field<MieruServers>> &MieruServers::table()
{
    using S = MieruServers;
    static const std::vector<Field<S>> t{
        field("ipAddress", &S::ipAddress),
        field("domainName", &S::domainName),
        field("portBindings", &S::portBindings),
    };
    return t;
}

const std::vector<Field<MieruProfiles>> &MieruProfiles::table()
{
    using P = MieruProfiles;
    static const std::vector<Field<P>> t{
        field("profileName", &P::profileName),
        field("user", &P::user),
        field("multiplexing", &P::multiplexing),
        field("servers", &P::servers),
    };
    return t;
}

const std::vector<Field<MieruConfig>> &MieruConfig::table()
{
    using M = MieruConfig;
    static const std::vector<Field<M>> t{
        field("type", &M::type),
        field("tag", &M::tag),
        field("activeProfile", &M::activeProfile),
        field("socks5Port", &M::socks5Port),
        field("rpcPort", &M::rpcPort),
        field("httpProxyPort", &M::httpProxyPort),
        field("socks5ListenLAN", &M::socks5ListenLAN),
        field("httpProxyListenLAN", &M::httpProxyListenLAN),
        enumField("loggingLevel", &M::loggingLevel, loggingLevels),
        field("profiles", &M::profiles),
    };
    return t;
}

void applyMieruPortRule(const MieruPortBindings &binding, std::optional<std::int64_t> &port)
{
    if (binding.port) {
        port = binding.port;
        return;
    }
    if (!binding.portRange)
        return;
    std::vector<std::string> bounds;
    for (std::size_t start = 0;;) {
        const std::size_t dash = binding.portRange->find('-', start);
        bounds.push_back(binding.portRange->substr(start, dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (bounds.size() < 2 || !readBound(bounds[0], low) || !readBound(bounds[1], high) || high < low) {
        appPrint(logConnection(),
                 QStringLiteral("vesk mieru port range not usable: ") + QString::fromStdString(*binding.portRange));
        return;
    }
    if (low == high) {
        port = low;
        return;
    }
    // Not a secret: an ordinary generator is enough to spread clients over the range.
    static std::mt19937_64 generator{std::random_device{}()};
    std::int64_t drawn = low + std::uniform_int_distribution<std::int64_t>(0, high - low)(generator);
    if (drawn == low)
        drawn = low + 1;
    if (drawn == high)
        drawn -= 1;
    port = drawn;
}

} // namespace velmorant::singbox
