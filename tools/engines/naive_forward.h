// The naive stand-in's carrying mode: a SOCKS5 listener (no authentication,
// CONNECT only) at the configuration's "listen" ("socks://HOST:PORT") that
// forwards each connection through its "proxy" ("http://" or
// "https://[USER:PASSWORD@]HOST[:PORT]", one proxy, no chain) with an HTTP/1.1
// CONNECT, the proxy's user and password as Basic credentials. An https
// proxy is spoken to over TLS, its certificate checked for its name against
// $VELMORANT_STANDIN_DIR/naive.ca when a test wrote that file, else against
// the system's authorities. The proxy is reached where far_ends.h maps it.
// Each connection runs in a child process that ends with the stand-in; one
// that fails is closed without a word (the program takes any failure word in
// naive's output for the plug-in's end).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmorant::standin {

struct NaiveProxy {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string user;     // percent-decoded
    std::string password; // percent-decoded
    bool credentials = false;
};

struct NaiveForwarder {
    int listener = -1;
    NaiveProxy proxy;
};

// Reads the configuration and listens. Returns why it cannot, else nothing.
std::optional<std::string> openNaiveForwarder(const nlohmann::ordered_json &config, NaiveForwarder &forwarder);

// Serves the listener until the process is ended.
[[noreturn]] void serveNaiveForwarder(const NaiveForwarder &forwarder);

} // namespace velmorant::standin
