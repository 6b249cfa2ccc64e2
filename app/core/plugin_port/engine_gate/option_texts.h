// A text an engine reads as several values: sing-box's plug-in options, read
// as sing-box reads them and written back so that no value reads as more
// than itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::EngineConfigFilter {

// One option of a plug-in's options text.
struct PluginOption {
    std::string key;
    std::string value;
    bool valued = true; // "key=value"; else "key" alone, which the engine reads as "1"
};
// The options as sing-box reads them: "key=value" or "key" separated by ";",
// a backslash taking the next character as it is. None when sing-box refuses
// them (an empty key, a backslash at the end).
std::optional<std::vector<PluginOption>> readPluginOptions(std::string_view text);
// The options written back: every "\\", ";" and "=" escaped.
std::string writtenPluginOptions(const std::vector<PluginOption> &options);

} // namespace velmorant::EngineConfigFilter
