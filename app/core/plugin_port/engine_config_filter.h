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

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <optional>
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
// Where the client hands a connection's traffic to its engine: sing-box's
// "proxy" outbound towards a plug-in or Xray, and the system's SOCKS proxy
// in proxy mode. Always a SOCKS listener of the connection's own engine.
inline constexpr int kHandOverPort = 10808;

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

// The mieru plug-in's configuration: its SOCKS port is the client's own
// (kHandOverPort), its other ports stay local. Every listener of the
// service's (Xray inbounds, sing-box inbounds, mieru's ports) takes one port
// from 1024 up: a port only root may bind, a range or a list refuses the
// configuration.
void mieru(json::Json &config);
// The naive plug-in's configuration: no log or key-log files, and always the
// client's own "listen", ownNaiveListen(), whatever the service gives:
// without one naive listens on every address, and sing-box hands it the
// connection's traffic there.
void naive(json::Json &config);
// The client's SOCKS port on the loopback address, as naive's listen address.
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
    // listener, mieru's local ports, naive's "listen". The start checks them
    // free before it runs.
    const std::vector<int> &ports() const { return m_sockets.ports; }
    // Of those, the ones that take SOCKS without credentials (Xray's socks
    // inbounds without a password, sing-box's mixed and socks inbounds
    // without users, mieru's SOCKS port, naive's socks listen): where the
    // client may hand a connection's traffic.
    const std::vector<int> &socksPorts() const { return m_sockets.socks; }
    // A port on this machine the engine hands traffic to: an outbound, a
    // forwarder or a DNS server towards a loopback or unspecified address
    // (or "localhost").
    struct LocalTarget {
        int port = 0;
        bool socks = false; // spoken to in SOCKS
        friend bool operator==(const LocalTarget &, const LocalTarget &) = default;
        friend auto operator<=>(const LocalTarget &, const LocalTarget &) = default;
    };
    // Each once, in increasing order.
    const std::vector<LocalTarget> &localTargets() const { return m_sockets.targets; }

    struct Sockets {
        std::vector<int> ports;
        std::vector<int> socks;
        std::vector<LocalTarget> targets;
    };

private:
    StartText(std::string text, Sockets sockets) : m_text(std::move(text)), m_sockets(std::move(sockets)) {}
    friend StartText xrayStart(json::Json whole, bool handOver);
    friend StartText singBoxStart(json::Json whole);
    friend StartText mieruStart(json::Json config);
    friend StartText naiveStart(json::Json config);

    std::string m_text;
    Sockets m_sockets;
};
// Each throws RefusedConfiguration for a document that is not an object, for a
// list in another form, and as its entry function above. `handOver`: the text
// of a connection's Xray, which takes its traffic at kHandOverPort; a whole
// configuration with no inbound there is given the client's own SOCKS inbound.
StartText xrayStart(json::Json whole, bool handOver = false);
StartText singBoxStart(json::Json whole);
StartText mieruStart(json::Json config);
StartText naiveStart(json::Json config);

// A connection's engines hand traffic to none but each other: every port
// their texts send traffic to on this machine from 1024 up (where any user
// may listen; below, only root) is a listener of one of them, a SOCKS one
// where spoken in SOCKS, and the system proxy's port (proxy mode) is a SOCKS
// listener. Throws RefusedConfiguration naming the port.
void requireOwnListeners(std::initializer_list<const StartText *> start, std::optional<int> systemProxyPort);

// Test-hook builds count how often the file system is asked whether a file an
// engine would read is a regular file inside its folder; other builds count nothing.
std::size_t &fileChecks();

} // namespace velmorant::EngineConfigFilter
