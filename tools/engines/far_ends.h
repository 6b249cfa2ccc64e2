// Where the far ends that configurations name really listen. The client
// refuses to hand traffic to a port on this machine, so a trial or test names
// its far end by an address or name from elsewhere (a documentation address,
// "*.example.net") and says here where that far end runs. The map is the file
// $VELMORANT_STANDIN_DIR/far-ends, one "HOST:PORT AT_HOST:AT_PORT" a line
// (blank lines and lines starting with "#" aside); without it nothing is
// mapped, and a server no line names is reached where it is named.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmorant::standin {

struct Endpoint {
    std::string host;
    int port = 0;
};

// Reads the map once; a line that is not two "HOST:PORT" words fails it. The
// text says which line, for the engine's failure line.
std::optional<std::string> farEndsUnreadable();

// Where the server named `host` at `port` really listens: its line of the
// map, else itself.
Endpoint farEndOf(const std::string &host, int port);

// Each server an Xray configuration's outbounds name ("vnext" and "servers")
// pointed where the map says it listens.
void pointAtFarEnds(nlohmann::ordered_json &config);

} // namespace velmorant::standin
