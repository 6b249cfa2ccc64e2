// What names a part of a configuration that the gate took out: a DNS server
// that went takes the rules, resolvers and final choice that name it.
#pragma once

#include "core/json/field_table.h"

#include <functional>
#include <set>
#include <string>

namespace velmorant::EngineConfigFilter {

class Notes;

// The tags of a sing-box configuration's DNS servers.
std::set<std::string, std::less<>> dnsServerTags(const json::Json &whole);

// What names a DNS server that went goes with it, as the server would if the
// filter had never seen it: a rule sending names to it (they reach the other
// rules and servers), the final server, a server that finds its own address
// through it (and so on), a domain resolver. Nothing is left pointing at a
// server the engine does not have.
void forgetDnsServers(json::Json &whole, std::set<std::string, std::less<>> gone, Notes &notes);

} // namespace velmorant::EngineConfigFilter
