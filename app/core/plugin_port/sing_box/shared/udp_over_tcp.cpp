/*
 * Reads and writes the udp_over_tcp value. fromJson accepts an object, a bare boolean or null, and
 * sets form only for the first two. toJson writes both keys, and throws when form was never set.
 */
#include "core/plugin_port/sing_box/shared/udp_over_tcp.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace velmorant::singbox {

namespace {

std::int64_t readVersion(const json::Json &value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::int64_t number = 0;
        // A text counts only when from_chars uses all of it: "2" gives 2, while "2x", " 2" and ""
        // fall through to the type error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty())
            return number;
    }
    throw json::JsonTypeError("\"version\": expected integer, got " + json::typeName(value));
}

} // namespace

UdpOverTcp UdpOverTcp::fromJson(const json::Json &value)
{
    UdpOverTcp u;
    if (value.is_object()) {
        if (const auto it = value.find("version"); it != value.end() && !it->is_null())
            u.version = readVersion(*it);
        // A wrong type under "enabled" is thrown again with the key in front, so the message names
        // the field.
        if (const auto it = value.find("enabled"); it != value.end() && !it->is_null()) {
            try {
                u.enabled = json::JsonValue<bool>::read(*it);
            } catch (const json::JsonTypeError &error) {
                throw json::JsonTypeError(std::string("\"enabled\": ") + error.what());
            }
        }
        u.form = UdpOverTcpType::jsonObject;
    } else if (value.is_boolean()) {
        // A bare boolean sets only enabled; version stays unset and is later written as null.
        u.enabled = value.get<bool>();
        u.form = UdpOverTcpType::jsonObject;
    } else if (!value.is_null()) {
        // Refused here: accepted, it could not be written back.
        json::throwTypeError("object or boolean", value);
    }
    return u;
}

json::Json UdpOverTcp::toJson() const
{
    // A null input leaves form unset, so writing it back throws instead of producing an object the
    // input never had.
    if (!form)
        throw std::logic_error("udp_over_tcp read from a value that is neither an object nor a boolean");
    json::Json out = json::Json::object();
    out["version"] = version ? json::Json(*version) : json::Json();
    out["enabled"] = enabled ? json::Json(*enabled) : json::Json();
    return out;
}

} // namespace velmorant::singbox
