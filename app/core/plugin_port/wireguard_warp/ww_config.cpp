/*
 * Reads and writes WWConfig through one shared field table, so both directions use the same seven
 * keys. fromJson first rewrites an integer port into its decimal text on a copy of the input, then
 * hands that copy to the generic field reader. toJson writes the fields of the same table.
 */
#include "core/plugin_port/wireguard_warp/ww_config.h"

namespace velmorant {

namespace {

using json::Field;
using json::field;
using json::Presence;

// Built on first use and then returned by reference for every later read or write.
const std::vector<Field<WWConfig>> &table()
{
    using W = WWConfig;
    static const std::vector<Field<W>> t{
        field("endpoint", &W::endpoint, Presence::Always), field("port", &W::port, Presence::Always),
        field("gool", &W::gool, Presence::Always),         field("psiphon", &W::psiphon, Presence::Always),
        field("lan", &W::lan, Presence::Always),           field("country", &W::country, Presence::Always),
        field("licence", &W::licence, Presence::Always),
    };
    return t;
}

} // namespace

WWConfig WWConfig::fromJson(const json::Json &object)
{
    json::Json normalised = object;
    if (normalised.is_object()) {
        // Example: {"port": 2408} becomes {"port": "2408"} before reading, so the text field
        // accepts it; a non-object input skips this step.
        const auto port = normalised.find("port");
        if (port != normalised.end() && port->is_number_integer())
            *port = std::to_string(port->get<std::int64_t>());
    }
    WWConfig config;
    json::readFields(config, normalised, table());
    return config;
}

json::Json WWConfig::toJson() const
{
    return json::writeFields(*this, table());
}

} // namespace velmorant
