/*
 * Converts a value that the engine takes as one text or a list of texts to and from JSON, and
 * remembers which form was read so that writing gives the same form back. Each constructor sets
 * type together with the matching member. Only a default-constructed value has no type, and toJson
 * refuses it.
 */
#include "core/plugin_port/sing_box/shared/inet_address.h"

#include <stdexcept>

namespace velmorant::singbox {

std::string toString(InetAddressType type)
{
    return type == InetAddressType::field ? "InetAddressType.field" : "InetAddressType.array";
}

InetAddress::InetAddress(std::string text) : type(InetAddressType::field), single(std::move(text)) {}

InetAddress::InetAddress(const char *text) : InetAddress(std::string(text)) {}

InetAddress::InetAddress(std::vector<std::string> texts) : type(InetAddressType::array), list(std::move(texts)) {}

InetAddress InetAddress::fromJson(const json::Json &value)
{
    // An array such as ["tcp", "udp"] becomes a list, and a string becomes single; a null, number
    // or object reaches throwTypeError.
    if (value.is_array())
        return InetAddress(json::JsonValue<std::vector<std::string>>::read(value));
    if (value.is_string())
        return InetAddress(value.get<std::string>());
    // Refused here rather than when written: a record that was read must write.
    json::throwTypeError("string or array", value);
}

json::Json InetAddress::toJson() const
{
    if (!type)
        throw std::logic_error("InetAddress has neither a text nor a list");
    if (*type == InetAddressType::array)
        return json::JsonValue<std::vector<std::string>>::write(list);
    return single;
}

} // namespace velmorant::singbox
