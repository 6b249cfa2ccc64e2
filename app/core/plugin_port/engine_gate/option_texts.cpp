/*
 * Reads sing-box's plug-in options text into a list of options and writes a list back. Reading
 * splits on unescaped ';' and the first unescaped '=', taking a backslash's next character as it
 * is. Writing escapes each character reading splits on, so the text reads back as the same list.
 */
#include "core/plugin_port/engine_gate/option_texts.h"


namespace velmorant::EngineConfigFilter {

std::optional<std::vector<PluginOption>> readPluginOptions(std::string_view text)
{
    std::vector<PluginOption> options;
    // Up to the next unescaped terminator; none when the text ends in a backslash.
    const auto until = [&text](std::size_t &at, std::string_view terminators) -> std::optional<std::string> {
        std::string read;
        for (; at < text.size() && terminators.find(text[at]) == std::string_view::npos; ++at) {
            // A backslash skips itself and keeps what follows, even '=' or ';'. One that ends the
            // text has nothing to keep, so the whole text is refused.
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
            // A bare key, as "a" in "a;b=c", is stored as "1" and unvalued; the increment steps
            // past its ';' or the end.
            options.push_back({std::move(*key), "1", false});
            ++at;
            continue;
        }
        ++at;
        // Only ';' ends a value, so "a=b=c" gives key "a" and value "b=c".
        std::optional<std::string> value = until(at, ";");
        if (!value)
            return std::nullopt;
        options.push_back({std::move(*key), std::move(*value), true});
        ++at;
    }
    // An empty text gives an empty list, not a refusal.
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
