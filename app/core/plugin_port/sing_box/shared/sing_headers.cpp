/*
 * Reads and writes a transport's header map, and on read checks that every value of an object is a
 * text.
 */
#include "core/plugin_port/sing_box/shared/sing_headers.h"

namespace velmorant::singbox {

SingHeaders SingHeaders::fromJson(const json::Json &value)
{
    SingHeaders h;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it->is_string())
                throw json::JsonTypeError("\"" + it.key() + "\": expected string, got " + json::typeName(*it));
        }
        h.headers = value;
    } else if (value.is_string()) {
        h.headers = json::Json{{"path", value}};
    }
    return h;
}

json::Json SingHeaders::toJson() const
{
    return headers ? *headers : json::Json::object();
}

} // namespace velmorant::singbox
