#include "core/plugin_port/engine_gate/option_texts.h"

#include "core/plugin_port/engine_config_filter.h"
#include "core/plugin_port/engine_gate/value_kinds.h"

namespace velmorant::EngineConfigFilter {

std::optional<NaiveListen> readNaiveListen(std::string_view text)
{
    // Spaces and controls, which the URL reader drops or stops at, are not guessed at.
    if (!isPrintableAscii(text))
        return std::nullopt;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    NaiveListen listen;
    listen.scheme = text.substr(0, schemeEnd);
    if (listen.scheme != "socks" && listen.scheme != "http")
        return std::nullopt;
    const std::string_view rest = text.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    std::string_view hostPort = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        listen.user = userinfo.substr(0, colon);
        if (colon != std::string_view::npos)
            listen.password = userinfo.substr(colon + 1);
        hostPort = authority.substr(at + 1);
    }
    const auto colon = hostPort.rfind(':');
    const auto open = hostPort.find('[');
    const auto close = hostPort.rfind(']');
    if (open != std::string_view::npos && (close == std::string_view::npos || close < open))
        return std::nullopt;
    if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close))
        return std::nullopt; // without a port naive takes its own, not necessarily a free one
    const std::string_view port = hostPort.substr(colon + 1);
    if (!isDecimal(port, 65535) || port.size() > 5)
        return std::nullopt;
    for (const char c : port)
        listen.port = listen.port * 10 + static_cast<unsigned>(c - '0');
    if (listen.port < kFirstUserPort)
        return std::nullopt;
    return listen;
}

namespace {

// A user or password as it may stand in the authority: what is not a letter,
// digit, "-._~" or a percent escape is escaped (naive unescapes it again).
std::string userinfoEscaped(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.' || c == '_' || c == '~';
        if (plain || (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            escaped += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0xf];
    }
    return escaped;
}

} // namespace

std::string writtenNaiveListen(const NaiveListen &listen)
{
    std::string text = listen.scheme + "://";
    if (!listen.user.empty() || !listen.password.empty()) {
        text += userinfoEscaped(listen.user);
        if (!listen.password.empty())
            text += ":" + userinfoEscaped(listen.password);
        text += '@';
    }
    return text + kLoopback + ":" + std::to_string(listen.port);
}

std::optional<std::vector<PluginOption>> readPluginOptions(std::string_view text)
{
    std::vector<PluginOption> options;
    // Up to the next unescaped terminator; none when the text ends in a backslash.
    const auto until = [&text](std::size_t &at, std::string_view terminators) -> std::optional<std::string> {
        std::string read;
        for (; at < text.size() && terminators.find(text[at]) == std::string_view::npos; ++at) {
            if (text[at] == '\\' && ++at == text.size())
                return std::nullopt;
            read += text[at];
        }
        return read;
    };
    for (std::size_t at = 0; at < text.size();) {
        std::optional<std::string> key = until(at, "=;");
        if (!key || key->empty())
            return std::nullopt;
        if (at >= text.size() || text[at] != '=') {
            options.push_back({std::move(*key), "1", false});
            ++at;
            continue;
        }
        ++at;
        std::optional<std::string> value = until(at, ";");
        if (!value)
            return std::nullopt;
        options.push_back({std::move(*key), std::move(*value), true});
        ++at;
    }
    return options;
}

std::string writtenPluginOptions(const std::vector<PluginOption> &options)
{
    const auto escaped = [](const std::string &text) {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == ';' || c == '=')
                out += '\\';
            out += c;
        }
        return out;
    };
    std::string text;
    for (const PluginOption &option : options) {
        text += (text.empty() ? "" : ";") + escaped(option.key);
        if (option.valued)
            text += "=" + escaped(option.value);
    }
    return text;
}

} // namespace velmorant::EngineConfigFilter
