// What of a configuration from the account service reaches an engine: what a
// client connection needs. sing-box and Xray run with administrator rights, so
// nothing the service writes may make them write files, listen beyond this
// machine or open their control interfaces. The service is trusted with its
// servers, not with the machine.
//
// Each function changes the configuration in place and prints once, through
// the debug print, the keys it dropped or changed: their names, never their
// values (which may hold credentials). A configuration that needs nothing
// dropped is left byte for byte as it was.
#pragma once

#include "core/json/field_table.h"

namespace velmorant::singbox {
class SingBoxCoreConfig;
}

namespace velmorant::EngineConfigFilter {

// The one address the engines' local ports listen on.
inline constexpr const char *kLoopback = "127.0.0.1";

// A whole sing-box configuration: the sections a client needs (log without its
// file, DNS, NTP without setting the clock, inbounds on the loopback address —
// the tunnel aside, which listens on no port — outbounds, WireGuard endpoints,
// route); no "experimental" (cache file, clash API, external UI), no services.
void singBox(json::Json &whole);
// The same for a configuration held as records (experimental, listen addresses).
void singBoxRecords(singbox::SingBoxCoreConfig &config);

// A whole Xray configuration: log without its files, the API only as the
// client's own statistics API, inbounds on the loopback address, and the
// sections a client needs (no reverse proxy, no metrics listener).
void xray(json::Json &whole);

// The mieru plug-in's configuration: its SOCKS and HTTP ports stay local.
void mieru(json::Json &config);
// The naive plug-in's configuration: no log or key-log files, "listen" on the
// loopback address (scheme, user and port kept; one that cannot be read goes,
// leaving naive's own local default).
void naive(json::Json &config);

} // namespace velmorant::EngineConfigFilter
