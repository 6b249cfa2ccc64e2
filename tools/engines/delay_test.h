// The engines' delay-test mode: xray "-p stdin:" and sing-box
// "-e -c stdin tools fetch -- URL", each with its configuration on standard
// input (sing-box's encrypted), print one line with the delay of a fetch
// through the configuration's proxy.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velmorant::standin {

// Appends the configuration text an engine read, on one line, to the file of
// that name in $VELMORANT_STANDIN_DIR, for the test to look at.
void recordConfiguration(const std::string &fileName, std::string text);

bool isDelayTest(const std::string &engine, const std::vector<std::string> &arguments);

// Runs the test and ends the process. `decrypt` reads an encrypted
// configuration (and ends the process when it cannot).
[[noreturn]] void runDelayTest(const std::string &engine, const std::vector<std::string> &arguments,
                               const std::function<nlohmann::ordered_json(const std::string &)> &decrypt);

} // namespace velmorant::standin
