/*
 * Tells whether a JSON value is of a kind the shapes name. Each kind has a checker that reads the
 * text as the engines would: host names, CIDRs, ports and DNS servers, ECH configurations, naive
 * proxy chains, Chromium host rules, certificate pins and base64 forms. fits is the entry point,
 * and it lets null through for every kind. It judges numbers, booleans and ports from the JSON
 * type, and sends every other kind to the checker of a string. Small helpers fold key names as
 * Go's reader does, print keys safely and read port numbers.
 */
#include "core/plugin_port/engine_gate/value_kinds.h"


#include <arpa/inet.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace velmorant::EngineConfigFilter {

using json::Json;

namespace {

// A host name of two labels or more whose last is not a number: a single
// label may be an interface's name, and a path, "@name" or "unix:" form has
// characters no label holds.
bool isHostName(std::string_view text)
{
    // A trailing dot, as in "example.com.", is dropped before the labels are counted.
    if (text.ends_with('.'))
        text.remove_suffix(1);
    // The whole name may hold at most 253 characters and each label at most 63.
    if (text.empty() || text.size() > 253)
        return false;
    std::size_t labels = 0;
    std::string_view last;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view label = text.substr(0, dot);
        // An empty label comes from a leading dot or from two dots in a row.
        if (label.empty() || label.size() > 63)
            return false;
        for (const char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos)
            break;
        text = text.substr(dot + 1);
    }
    return labels >= 2 && std::any_of(last.begin(), last.end(), [](char c) { return c < '0' || c > '9'; });
}

bool isCidr(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return isIpLiteral(text);
    const std::string_view ip = text.substr(0, slash);
    return isIpLiteral(ip) && isDecimal(text.substr(slash + 1), ip.find(':') == std::string_view::npos ? 32 : 128);
}

// "host:port", the host an address (an IPv6 literal in brackets).
bool isHostPort(std::string_view text)
{
    // The last colon splits off the port, so "[::1]:53" gives host "[::1]", whose brackets
    // isIpLiteral strips. A colon in first place leaves no host and fails.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return isAddress(text.substr(0, colon)) && isDecimal(text.substr(colon + 1), 65535);
}

// A port, a range "a-b" or "a:b", or a comma list of them.
bool isPortText(std::string_view text)
{
    if (text.empty())
        return false;
    while (true) {
        const auto comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        // Spaces around each piece are ignored, so "80, 443-445,8000:8080" passes. Each bound must
        // be at most 65535.
        while (piece.starts_with(' '))
            piece.remove_prefix(1);
        while (piece.ends_with(' '))
            piece.remove_suffix(1);
        const auto dash = piece.find_first_of("-:");
        if (dash == std::string_view::npos
                ? !isDecimal(piece, 65535)
                : !isDecimal(piece.substr(0, dash), 65535) || !isDecimal(piece.substr(dash + 1), 65535))
            return false;
        if (comma == std::string_view::npos)
            return true;
        text = text.substr(comma + 1);
    }
}

// "scheme://host[:port][/rest]" of one of the schemes, the host an address.
bool isServerUrl(std::string_view text, std::initializer_list<std::string_view> schemes)
{
    const auto end = text.find("://");
    // The scheme must match one in the list exactly, case included.
    if (end == std::string_view::npos || std::find(schemes.begin(), schemes.end(), text.substr(0, end)) == schemes.end())
        return false;
    std::string_view authority = text.substr(end + 3);
    // The authority ends at the first '/', '?' or '#'; nothing after it is checked.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (isAddress(authority))
        return true;
    return isHostPort(authority);
}

// A DNS server as Xray and sing-box write one; never DHCP.
bool isDnsServer(std::string_view text)
{
    static const std::set<std::string, std::less<>> named{"localhost", "local", "fakedns", "fakeip"};
    static const std::set<std::string, std::less<>> codes{"success",    "format_error",    "server_failure",
                                                          "name_error", "not_implemented", "refused"};
    if (named.count(text) || isAddress(text) || isHostPort(text))
        return true;
    if (text.starts_with("rcode://"))
        return codes.count(text.substr(8)) != 0;
    return isServerUrl(text,
                       {"tcp", "tcp+local", "udp", "tls", "https", "https+local", "h2c", "h3", "quic", "quic+local"});
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with its padding.
bool isBase64(std::string_view text)
{
    // Padded base64 always has a length divisible by four. At most two '=' are stripped, and an
    // '=' left anywhere fails the character check.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (int i = 0; i < 2 && text.ends_with('='); ++i)
        text.remove_suffix(1);
    return std::all_of(text.begin(), text.end(), isBase64Char);
}

// A SHA-256 digest in standard base64: 43 characters and one "=".
bool isBase64Sha256(std::string_view text)
{
    // 32 bytes take 44 characters, and the last group holds two bytes, so there is one '='. A
    // second '=' at index 42 would mean fewer bytes.
    return text.size() == 44 && isBase64(text) && text[43] == '=' && text[42] != '=';
}

// Xray's ECH configuration list: the list itself in base64, or a DNS server
// Xray asks for it, "[name+]https|h2c|udp://address[:port][/path]".
bool isEchConfig(std::string_view text)
{
    if (text.find("://") == std::string_view::npos)
        return isBase64(text);
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        // A name prefix is host name text before a single '+'; a second '+' anywhere in the text
        // refuses it.
        if (text.find('+', plus + 1) != std::string_view::npos || !isHostName(text.substr(0, plus)))
            return false;
        text = text.substr(plus + 1);
    }
    return isServerUrl(text, {"https", "h2c", "udp"});
}

// naive's proxy chain: "http|https|quic://[user:pass@]address[:port][/]",
// comma-separated, or one "socks://address[:port]".
bool isNaiveProxy(std::string_view text)
{
    std::size_t count = 0;
    bool socks = false;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view uri = text.substr(0, comma);
        const auto end = uri.find("://");
        if (end == std::string_view::npos)
            return false;
        const std::string_view scheme = uri.substr(0, end);
        if (scheme != "http" && scheme != "https" && scheme != "quic" && scheme != "socks")
            return false;
        const std::string_view rest = uri.substr(end + 3);
        const auto authorityEnd = rest.find_first_of("/\\?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        // Only a lone '/' may follow the authority; any path, query or fragment fails.
        if (authorityEnd != std::string_view::npos && rest.substr(authorityEnd) != "/")
            return false;
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            // Credentials, up to the last '@', must be printable ASCII without spaces, and socks
            // may not carry them.
            if (scheme == "socks" || !isPrintableAscii(authority.substr(0, at)))
                return false;
            authority = authority.substr(at + 1);
        }
        if (!isAddress(authority) && !isHostPort(authority))
            return false;
        ++count;
        socks = socks || scheme == "socks";
        if (comma == std::string_view::npos)
            return !socks || count == 1;
        text = text.substr(comma + 1);
    }
}

// Chromium's host rules, comma-separated "MAP <pattern> <address>[:port]" or
// "EXCLUDE <pattern>" (an empty piece is none).
bool isHostRules(std::string_view text)
{
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::vector<std::string_view> words;
        std::string_view rule = text.substr(0, comma);
        while (!rule.empty()) {
            const auto start = rule.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            rule.remove_prefix(start);
            const auto end = rule.find_first_of(" \t");
            words.push_back(rule.substr(0, end));
            rule = end == std::string_view::npos ? std::string_view() : rule.substr(end);
        }
        // The keyword is matched after folding, so "MAP" and "Map" both pass. is is called only
        // once the size check shows a word is there.
        const auto is = [&](std::string_view word) { return goFolded(words[0]) == word; };
        // A piece with no words, as between two commas, is allowed.
        const bool fine =
            words.empty() || (words.size() == 2 && is("exclude"))
            || (words.size() == 3 && is("map")
                && (isAddress(words[2]) || isHostPort(words[2]) || words[2] == "~NOTFOUND" || words[2] == "^NOTFOUND"));
        if (!fine)
            return false;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

bool isNumber(const Json &value)
{
    if (value.is_number())
        return true;
    if (!value.is_string())
        return false;
    std::string_view text = value.get_ref<const std::string &>();
    // Accepts an optional minus, whole digits and optional fraction digits: "-1.5" passes, while
    // ".5", "1." and "1e3" fail. isDecimal caps each side at ten digits.
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const auto point = text.find('.');
    return isDecimal(text.substr(0, point), ~0ul)
           && (point == std::string_view::npos || isDecimal(text.substr(point + 1), ~0ul));
}

// Xray's certificate pins: each a SHA-256 digest in hexadecimal, the bytes
// perhaps separated by colons as OpenSSL prints them, comma-separated.
bool isHexPins(std::string_view text)
{
    while (true) {
        const auto comma = text.find(',');
        std::size_t digits = 0;
        for (const char c : text.substr(0, comma)) {
            // Colons are skipped wherever they stand; every other character must be a hex digit.
            if (c == ':')
                continue;
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                return false;
            ++digits;
        }
        // 64 hex digits are the 32 bytes of a SHA-256 digest. An empty pin between commas counts
        // no digits and fails.
        if (digits != 64)
            return false;
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Unpadded URL-safe base64, as Go's RawURLEncoding reads it.
bool isBase64Url(std::string_view text)
{
    // A length that leaves one character over after groups of four is refused, since unpadded
    // base64 never ends in a single character. '=' is not accepted.
    return !text.empty() && text.size() % 4 != 1 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

std::string printable(std::string_view key, std::size_t limit)
{
    std::string name;
    // Only the first limit bytes are kept. Each byte outside printable ASCII, every byte of a
    // multi-byte character included, becomes '?'.
    for (const char c : key.substr(0, limit))
        name += (c >= 0x20 && c < 0x7f) ? c : '?';
    return name;
}

std::string goFolded(std::string_view key)
{
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        // Only ASCII capitals are lowered. The two multi-byte sequences below are written as one
        // letter each, with i stepped past their remaining bytes, and every other byte is copied.
        if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            folded += c;
        }
    }
    return folded;
}

bool isIpLiteral(std::string_view text)
{
    // Brackets are stripped, so "[::1]" counts, but they are not required for IPv6.
    if (text.starts_with('[') && text.ends_with(']'))
        text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminated string, hence the copy. IPv4 must be four dotted decimal parts,
    // so "1.2.3" fails.
    const std::string copy(text);
    unsigned char address[16];
    return inet_pton(AF_INET, copy.c_str(), address) == 1 || inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

bool isAddress(std::string_view text)
{
    return isIpLiteral(text) || isHostName(text);
}

bool isDecimal(std::string_view text, unsigned long max)
{
    // At most ten digits and no sign: "0080" passes with max 65535, while "-1" and "" fail.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= max;
}

std::optional<int> portNumber(const Json &value)
{
    if (value.is_number_integer()) {
        // Signed and unsigned integers are each checked in their own type before narrowing to int,
        // so a large unsigned value or a negative never passes.
        const bool inRange = value.is_number_unsigned()
                                 ? value.get<std::uint64_t>() <= 65535
                                 : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
        return inRange ? std::optional<int>(value.get<int>()) : std::nullopt;
    }
    // A string must be plain decimal: "8080" gives 8080 and "80-90" gives none. A JSON float gives
    // none too.
    if (!value.is_string() || !isDecimal(value.get_ref<const std::string &>(), 65535))
        return std::nullopt;
    return std::stoi(value.get_ref<const std::string &>());
}

bool isPrintableAscii(std::string_view text)
{
    // Space and control characters fail, and so do bytes at or above 0x7f, whether char is signed
    // or not.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool fits(const Json &value, ValueKind kind, const Words *words)
{
    if (value.is_null())
        return true;
    switch (kind) {
    case ValueKind::Number:
        return isNumber(value);
    case ValueKind::Boolean:
        return value.is_boolean();
    case ValueKind::Text:
        // Text takes numbers and booleans as well as strings.
        return value.is_string() || value.is_number() || value.is_boolean();
    case ValueKind::Port:
        // An integer must lie in 0..65535, while a string may be a range or list as isPortText
        // reads it.
        if (value.is_number_integer())
            return value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
        return value.is_string() && isPortText(value.get_ref<const std::string &>());
    case ValueKind::LocalPort:
        // A local port must be one number at or above kFirstUserPort. A value that is no single
        // port counts as 0 and fails, so a range fails too.
        return portNumber(value).value_or(0) >= kFirstUserPort;
    default:
        break;
    }
    if (!value.is_string())
        return false;
    const std::string_view text = value.get_ref<const std::string &>();
    switch (kind) {
    case ValueKind::Address:
        // Address, Net and Url accept the empty string; Cidr, HostPort and the kinds after them do
        // not.
        return text.empty() || isAddress(text);
    case ValueKind::Net:
        return text.empty() || isAddress(text) || isCidr(text);
    case ValueKind::Cidr:
        return isCidr(text);
    case ValueKind::HostPort:
        return isHostPort(text);
    case ValueKind::Dns:
        return isDnsServer(text);
    case ValueKind::Url:
        return text.empty() || isServerUrl(text, {"http", "https"});
    case ValueKind::Word:
        // A Word with no list never fits.
        return words && words->count(text) != 0;
    case ValueKind::Pin:
        return isBase64Sha256(text);
    case ValueKind::Ech:
        return isEchConfig(text);
    case ValueKind::NaiveProxy:
        return isNaiveProxy(text);
    case ValueKind::HostRules:
        return isHostRules(text);
    case ValueKind::HexPins:
        return isHexPins(text);
    case ValueKind::Base64Url:
        return isBase64Url(text);
    default:
        return false;
    }
}

} // namespace velmorant::EngineConfigFilter
