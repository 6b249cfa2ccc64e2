#include "core/plugin_port/v2ray/v2ray_enums.h"

namespace velmorant::v2ray {

Encryption encryptionWithVal(const std::optional<std::string> &text)
{
    return json::fromWireText(text, Encryption::none);
}

Transport transportWithVal(const std::optional<std::string> &text)
{
    // Links name the HTTP/2 transport both ways.
    if (text == "http")
        return Transport::http;
    return json::fromWireText(text, Transport::blank);
}

Security securityWithVal(const std::optional<std::string> &text)
{
    return json::fromWireText(text, Security::blank);
}

FingerPrint fingerPrintWithVal(const std::optional<std::string> &text)
{
    // "none" is a name here although the value travels as the empty text.
    return json::fromWireText(text, FingerPrint::none);
}

} // namespace velmorant::v2ray
