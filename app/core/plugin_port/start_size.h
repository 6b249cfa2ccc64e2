// How much a start would build from a server record, counted on the record
// before anything is built. A start builds its engines' texts in one turn of
// the loop; a record far beyond what a service sends (the dashboard's bounds
// let a single server carry tens of megabytes of routing) is refused instead
// of freezing the window for seconds.
#pragma once

#include "data/models/rp/login_rp/global_service_config.h"

#include <cstddef>
#include <string_view>

namespace velmorant {

struct VpnService;

namespace StartSize {

// Values (list entries, fields of a routing rule, members and items of a
// configuration text, the values inside a text an engine reads as several)
// and the bytes of their texts.
struct Weight {
    std::size_t values = 0;
    std::size_t bytes = 0;
};

// The largest start built. A large real configuration has a few thousand
// routing entries (whole lists come as geo files or rule sets, one entry
// each) and some hundred kilobytes of text. At these bounds the start's
// longest turn of the loop stays under a tenth of a second on two cores
// (bench/product_large_start); the cost grows with both counts.
inline constexpr Weight kBound{10'000, 512 * 1024};

// What a start of `server` reads from the service: its configuration texts
// (a whole configuration or an outbound list), its share link, its routing
// rules, its plug-in's configuration, and the account's global routing that
// its rule id picks (none when not given). Counting stops once past the
// bound, so a huge record costs no more than one at the bound.
Weight weightOf(const VpnService &server, const GlobalV2rayServiceConfig *xrayGlobals,
                const GlobalSingBoxServiceConfig *singBoxGlobals);

bool withinBound(const Weight &weight);

// The values of a JSON text, counted without reading it: its members and
// items (a comma or an opening bracket outside its strings each), and inside
// its strings the separators of what an engine reads as several values.
std::size_t valuesInText(std::string_view text);
// The values of one text an engine may read as several (option strings'
// pairs, comma lists such as ALPN or host rules, a share link's query): one,
// and one more for each separator (",", ";", "&", or "," or ";" escaped).
std::size_t valuesInString(std::string_view text);

} // namespace StartSize
} // namespace velmorant
