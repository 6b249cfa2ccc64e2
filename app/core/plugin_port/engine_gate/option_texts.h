// Texts an engine reads as several values: sing-box's plug-in options and
// naive's listen address, read as the engine reads them and written back so
// that no value reads as more than itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::EngineConfigFilter {

// naive's listen address as naive reads it (a URL of a special scheme: "/",
// "\\", "?" and "#" end its authority, whose last "@" ends the user part),
// of the parts it may keep: a scheme for a local port (not "redir", which
// takes the machine's redirected traffic), a user and password, a port from
// 1024 up. The address is never read: it is always the loopback address.
struct NaiveListen {
    std::string scheme;
    std::string user;
    std::string password;
    unsigned port = 0;
};
std::optional<NaiveListen> readNaiveListen(std::string_view text);
// "scheme://[user[:password]@]127.0.0.1:port", user and password escaped.
std::string writtenNaiveListen(const NaiveListen &listen);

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
