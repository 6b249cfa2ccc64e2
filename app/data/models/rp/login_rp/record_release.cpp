/*
 * Moves each country's server list of a replaced record onto a waiting stack and drops the rest at
 * once; step then frees servers one by one from the last list, so the work spreads over calls.
 */
#include "data/models/rp/login_rp/record_release.h"

#include <utility>

namespace velmorant {

void RecordRelease::add(Protocols &&group)
{
    if (!group.countries)
        return;
    for (CountryServices &country : *group.countries)
        if (country.servers)
            m_lists.push_back(std::move(country.servers));
    group.countries.reset();
}

void RecordRelease::add(std::optional<Protocols> &&group)
{
    if (group)
        add(std::move(*group));
    group.reset();
}

void RecordRelease::add(LoginRp &&reply)
{
    if (reply.data && reply.data->services)
        for (Protocols &group : *reply.data->services)
            add(std::move(group));
    reply.data.reset();
}

void RecordRelease::add(std::optional<LoginRp> &&reply)
{
    if (reply)
        add(std::move(*reply));
    reply.reset();
}

bool RecordRelease::step(std::size_t servers)
{
    std::size_t freed = 0;
    while (!m_lists.empty()) {
        SharedOptional<std::vector<VpnService>> &list = m_lists.back();
        // Shared or emptied lists leave the stack without counting against `servers`.
        if (!list.soleHolder() || list->empty()) {
            m_lists.pop_back(); // let go: costs nothing here
            continue;
        }
        // Example: one sole list of 100 servers and step(64) frees 64 and returns false; the next
        // call frees 36, drops the empty list and returns true.
        if (freed == servers)
            return false;
        list->pop_back(); // the sole holder: changes in place, no copy
        ++freed;
    }
    return true;
}

} // namespace velmorant
