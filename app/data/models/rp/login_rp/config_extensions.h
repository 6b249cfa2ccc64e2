// Tests on configuration maps and on a server's configuration holder.
#pragma once

#include "core/json/field_table.h"

namespace velmorant {

struct Config;

namespace MapExts {

// True when the object reads as a WireGuard record with an endpoint; a value
// the record reader refuses throws json::JsonTypeError.
bool isMapWWProtocol(const json::Json &object);

} // namespace MapExts

namespace ConfigExts {

// Whether the server's custom configuration text (the sing-box one, else the
// Xray one) holds an outbound tagged "proxy"; false on any failure.
bool isConfigHaveProxyOutbound(const Config &config);
// The same on the document of such a text: a whole configuration or an outbound list.
bool hasProxyOutbound(const json::Json &document);

} // namespace ConfigExts

} // namespace velmorant
