// Checks that every tag a sing-box configuration names exists in it.
#pragma once

#include "core/json/field_table.h"

#include <string>
#include <vector>

namespace velmorant::testing {

// The engine refuses these names when dangling (an unknown inbound in a rule only
// never matches). One line per dangling name: each route rule's outbound, the
// route's final, each outbound's detour, each DNS rule's server, each DNS
// server's detour and address resolver, and the DNS final. Empty when consistent.
std::vector<std::string> danglingSingTags(const json::Json &config);

} // namespace velmorant::testing
