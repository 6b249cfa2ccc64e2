// The engines' delay-test mode: xray "-p CONFIG" and sing-box
// "-e -c ENCRYPTED tools fetch URL" print one line with the delay of a fetch
// through the configuration's proxy.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velmorant::standin {

bool isDelayTest(const std::string &engine, const std::vector<std::string> &arguments);

// Runs the test and ends the process. `decrypt` reads an encrypted
// configuration (and ends the process when it cannot).
[[noreturn]] void runDelayTest(const std::string &engine, const std::vector<std::string> &arguments,
                               const std::function<nlohmann::ordered_json(const std::string &)> &decrypt);

} // namespace velmorant::standin
