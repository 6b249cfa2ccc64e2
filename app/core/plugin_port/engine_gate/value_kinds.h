// The kinds of plain values the shapes (shapes.h) give each key, and what a
// value of each kind may hold. A shape names a kind by its word:
//   addr     a host name or IP literal (empty: none); never a path, "@name",
//            "unix:" form or interface name
//   net      an address or a network in CIDR form
//   cidr     an IP literal or a network in CIDR form
//   hostport an address and a port, "host:port"
//   port     a port, a range "a-b" or "a:b", or a comma list
//   lport    a port this machine listens on: one port from 1024 to 65535
//            (only root may bind below), a number or its decimal text (Xray
//            and mieru read one; sing-box fails on it); never a range, list
//            or "env:" name
//   dns      a DNS server as the engines write it: an address,
//            "scheme://address[:port][/path]", "localhost", "local",
//            "fakedns", "fakeip", "rcode://<code>"; never DHCP
//   url      an http or https address
//   num      a number (also written as a decimal text)
//   bool     true or false
//   text     a scalar the engine does not read as a place: credentials,
//            names, tags, HTTP paths, durations (shapes::kText says for each why)
//   word:<list>  one of the words of shapes::kWords or shapes::kMayRun
//   pin      a SHA-256 digest in base64 (44 characters)
//   ech      Xray's ECH configuration list: base64, or a DNS server to fetch
//            it from, "[name+]https|h2c|udp://address[:port][/path]"
//   proxy    naive's proxy chain, comma-separated
//            "http|https|quic://[user:pass@]address[:port][/]" or one
//            "socks://address[:port]"
//   hostrules  Chromium's host rules, comma-separated
//            "MAP <pattern> <address>[:port]" or "EXCLUDE <pattern>"
//   hexpins  Xray's certificate pins: SHA-256 digests in hexadecimal (64
//            digits, colons between bytes allowed), comma-separated
//   b64url   a key in unpadded URL-safe base64 (Xray's REALITY keys)
#pragma once

#include "core/json/field_table.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmorant::EngineConfigFilter {

enum class ValueKind {
    Address,
    Net,
    Cidr,
    HostPort,
    Port,
    LocalPort,
    Dns,
    Url,
    Number,
    Boolean,
    Text,
    Word,
    Pin,
    Ech,
    NaiveProxy,
    HostRules,
    HexPins,
    Base64Url
};

using Words = std::set<std::string, std::less<>>;

// Whether one plain value (not a list) is of the kind; `words` are a Word's.
// Null is of every kind.
bool fits(const json::Json &value, ValueKind kind, const Words *words = nullptr);

// Only root may bind a port below this one: the service's listeners stay at or above it.
inline constexpr int kFirstUserPort = 1024;

// One port as a number or its decimal text; none for anything else (a range, a list, "env:" names).
std::optional<int> portNumber(const json::Json &value);

bool isIpLiteral(std::string_view text);
// An IP literal, or a host name of two labels or more whose last is not a number.
bool isAddress(std::string_view text);
// Decimal digits only (at most ten), of a value up to `max`.
bool isDecimal(std::string_view text, unsigned long max);
// Printable ASCII without spaces.
bool isPrintableAscii(std::string_view text);

// Key names from the service as they may be printed: short, on one line.
std::string printable(std::string_view key, std::size_t limit = 48);

// Go's JSON reader takes a key for a field when the two are equal under
// Unicode simple case folding. Field names are ASCII: besides ASCII letters,
// only U+017F (long s) and U+212A (Kelvin sign) fold into one of them.
std::string goFolded(std::string_view key);

} // namespace velmorant::EngineConfigFilter
