/*
 * Reads the far-ends map once per process into a lookup keyed by host and port, and answers where
 * a named server really listens. farEnds builds the map on its first call through a function-local
 * static, so farEndsUnreadable, farEndOf and pointAtFarEnds all share one read. A line that does
 * not parse leaves the map empty, with the failure text set. pointAtFarEnds walks an Xray
 * configuration's outbound server lists and rewrites each address and port in place through
 * farEndOf.
 */
#include "far_ends.h"

#include "key_material/key_material.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

namespace velmorant::standin {

namespace {

using Json = nlohmann::ordered_json;

// Splits at the last colon so an IPv6 host keeps its inner colons: "[2001:db8::1]:443" gives host
// "2001:db8::1" and port 443. "host:", ":80" and a port above 65535 give nothing.
std::optional<Endpoint> endpointOf(const std::string &word)
{
    const std::size_t colon = word.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == word.size())
        return std::nullopt;
    std::string host = word.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string digits = word.substr(colon + 1);
    // At most five digits keeps atoi in range before the 1..65535 check; "00080" passes as 80.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::atoi(digits.c_str());
    if (port < 1 || port > 65535)
        return std::nullopt;
    return Endpoint{host, port};
}

// The stored key and the lookup key are built the same way, from the host with its brackets
// already stripped, so a map line "[::1]:80" matches farEndOf("::1", 80).
std::string keyOf(const std::string &host, int port)
{
    return host + ' ' + std::to_string(port);
}

struct FarEnds {
    std::map<std::string, Endpoint> at;
    std::optional<std::string> unreadable;
};

const FarEnds &farEnds()
{
    // The static is initialised once, so every later call sees the same map. A missing folder or
    // file gives an empty map with no failure, and every server is then reached where it is named.
    static const FarEnds read = [] {
        FarEnds map;
        const char *folder = std::getenv("VELMORANT_STANDIN_DIR");
        if (!folder || !*folder)
            return map;
        const auto text = velmorant::tools::readWholeFile(std::filesystem::path(folder) / "far-ends");
        if (!text)
            return map;
        std::istringstream lines(*text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            std::istringstream words(line);
            std::string named;
            std::string real;
            std::string more;
            // A blank line yields no word and is skipped; a first word starting with "#" marks a
            // comment line.
            if (!(words >> named) || named.front() == '#')
                continue;
            const std::optional<Endpoint> from = endpointOf(named);
            const std::optional<Endpoint> to = (words >> real) ? endpointOf(real) : std::nullopt;
            // A line needs exactly two endpoint words. A third word or an unparsable one fails the
            // whole map and clears the entries already read, so no partial map is used.
            if (!from || !to || (words >> more)) {
                map.unreadable = "far-ends line " + std::to_string(number) + " is not \"HOST:PORT AT_HOST:AT_PORT\"";
                map.at.clear();
                return map;
            }
            // A repeated HOST:PORT takes the target of its last line.
            map.at[keyOf(from->host, from->port)] = *to;
        }
        return map;
    }();
    return read;
}

// Accepts a JSON integer, or a string of one to five digits: "443" gives 443, while "" and "44a"
// give none.
std::optional<int> portOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
            return std::atoi(text.c_str());
    }
    return std::nullopt;
}

// Only an object with a string address and a readable port is looked up; anything else stays as
// written.
void pointServer(Json &server)
{
    if (!server.is_object() || !server.contains("address") || !server["address"].is_string() || !server.contains("port"))
        return;
    const std::optional<int> port = portOf(server["port"]);
    if (!port)
        return;
    const std::string host = server["address"].get<std::string>();
    const Endpoint real = farEndOf(host, *port);
    if (real.host == host && real.port == *port)
        return; // left as written
    // The port is written back as a JSON integer, even when it was a string before.
    server["address"] = real.host;
    server["port"] = real.port;
}

} // namespace

std::optional<std::string> farEndsUnreadable()
{
    return farEnds().unreadable;
}

Endpoint farEndOf(const std::string &host, int port)
{
    const auto &at = farEnds().at;
    const auto found = at.find(keyOf(host, port));
    return found == at.end() ? Endpoint{host, port} : found->second;
}

void pointAtFarEnds(Json &config)
{
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array())
        return;
    for (Json &outbound : *outbounds) {
        if (!outbound.is_object() || !outbound.contains("settings") || !outbound["settings"].is_object())
            continue;
        // Both list names are tried on each outbound; a list that is missing or is not an array is
        // passed over.
        for (const char *list : {"vnext", "servers"}) {
            Json &settings = outbound["settings"];
            if (settings.contains(list) && settings[list].is_array())
                for (Json &server : settings[list])
                    pointServer(server);
        }
    }
}

} // namespace velmorant::standin
