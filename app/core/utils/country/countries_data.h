#pragma once

#include <nlohmann/json.hpp>

namespace velmorant {

// The built-in country table: 249 record maps, the catch-all "Other" last. Parsed
// from the library's own data on first use and kept, unchanged, for the process.
const nlohmann::ordered_json &countriesData();

} // namespace velmorant
