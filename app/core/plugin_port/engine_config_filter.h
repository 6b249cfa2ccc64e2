// What of a configuration from the account service reaches an engine: what a
// client connection needs. sing-box and Xray run with administrator rights, so
// nothing the service writes may make them write files, listen beyond this
// machine or open their control interfaces. The service is trusted with its
// servers, not with the machine.
//
// The engines read JSON with Go's reader, which takes a key for a field
// whatever its letter case (and "ſ" for "s", "K" for "k"). So each function
// keeps, at every level, only the keys it knows in their one spelling (see
// engine_gate/shapes.h); files the engine would read are kept only inside
// the engine folder, and files it would write, programs it would run and
// listeners beyond this machine go.
//
// Each function changes the configuration in place and prints once, through
// the debug print, the keys it dropped or changed: their names, never their
// values (which may hold credentials). A configuration that needs nothing
// dropped is left byte for byte as it was. Two keys of one object that the
// engine would read as one throw RefusedConfiguration: which of them the
// engine takes is not for this filter to guess.
#pragma once

#include "core/json/field_table.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmorant::singbox {
class SingBoxCoreConfig;
}

namespace velmorant::EngineConfigFilter {

// A configuration the engine would read otherwise than this filter does. The
// text names keys, never values.
class RefusedConfiguration : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one address the engines' local ports listen on.
inline constexpr const char *kLoopback = "127.0.0.1";

// A whole sing-box configuration: the sections a client needs (log without its
// file, DNS, NTP without setting the clock, inbounds on the loopback address —
// the tunnel aside, which listens on no port — outbounds, WireGuard endpoints,
// route); no "experimental" (cache file, clash API, external UI), no services.
void singBox(json::Json &whole);
// A sing-box outbound list and route object from the service, the same way.
void singBoxOutbounds(json::Json &list);
void singBoxRoute(json::Json &route);
// The same for a configuration held as records: each outbound and inbound
// record as its text would be (read again when it lost anything), no
// experimental section, listen addresses on the loopback address.
void singBoxRecords(singbox::SingBoxCoreConfig &config);

// A whole Xray configuration: log without its files, the API only as the
// client's own statistics API, inbounds on the loopback address, and the
// sections a client needs (no reverse proxy, no metrics listener).
void xray(json::Json &whole);
// An Xray outbound list and routing object from the service, the same way.
void xrayOutbounds(json::Json &list);
void xrayRouting(json::Json &routing);

// The mieru plug-in's configuration: its SOCKS and HTTP ports stay local.
// Every listener of the service's (Xray inbounds, sing-box inbounds, mieru's
// ports) takes one port from 1024 up: a port only root may bind, a range or
// a list refuses the configuration.
void mieru(json::Json &config);
// The naive plug-in's configuration: no log or key-log files, and always a
// "listen" (without one naive listens on every address), written from its
// parts: the scheme of a local port (socks, http), user and password, the
// loopback address, a port from 1024 up; one that cannot be read so is the
// client's own, ownNaiveListen().
void naive(json::Json &config);
// The local SOCKS port sing-box reaches the plug-in at, as naive's listen address.
std::string ownNaiveListen();

// The one door to an engine. A start text is a complete configuration that
// went through the functions above as a whole, after every completion, and
// was then written once: whatever part of it came from the service (a whole
// configuration, an outbound list, a server's routing or DNS, the account's
// routing, the dashboard's probe settings), no path to an engine skips the
// filter. Only the makers below make one; the engines' texts are handed on
// in this form alone. A section the engine reads as a list that is given as
// anything but a list (or null) refuses the start.
class StartText {
public:
    const std::string &text() const & { return m_text; }
    operator std::string() && { return std::move(m_text); }
    // The local ports the engine will listen on, read from the finished
    // document, each once, in increasing order: every inbound, Xray's API
    // listener, mieru's local ports, naive's "listen" (naive's own 1080
    // when it has none). The start checks them free before it runs.
    const std::vector<int> &ports() const { return m_ports; }

private:
    StartText(std::string text, std::vector<int> ports) : m_text(std::move(text)), m_ports(std::move(ports)) {}
    friend StartText xrayStart(json::Json whole);
    friend StartText singBoxStart(json::Json whole);
    friend StartText mieruStart(json::Json config);
    friend StartText naiveStart(json::Json config);

    std::string m_text;
    std::vector<int> m_ports;
};
// Each throws RefusedConfiguration for a document that is not an object, for a
// list in another form, and as its entry function above.
StartText xrayStart(json::Json whole);
StartText singBoxStart(json::Json whole);
StartText mieruStart(json::Json config);
StartText naiveStart(json::Json config);

// Test-hook builds count how often the file system is asked whether a file an
// engine would read is a regular file inside its folder; other builds count nothing.
std::size_t &fileChecks();

} // namespace velmorant::EngineConfigFilter
