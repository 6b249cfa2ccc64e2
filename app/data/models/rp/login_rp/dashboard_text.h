// The cached dashboard's text, LoginRp::toJson() as json::write gives it,
// written a few servers at a time: thousands of servers at once would hold
// the event loop for a long moment.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"

#include <string>

namespace velmorant {

class DashboardTextWriter {
public:
    // Writes up to `servers` more servers (at least one) with what lies
    // between them; true once the text is whole. Every call must pass the
    // same, unchanged reply.
    bool writeSome(const LoginRp &reply, std::size_t servers);
    bool isDone() const { return m_done; }
    std::string &text() { return m_text; }

private:
    void openObject(const json::Json &fields, const char *listKey);
    void finish(const Data &data);

    std::string m_text;
    bool m_started = false;
    bool m_done = false;
    std::size_t m_group = 0;
    std::size_t m_country = 0;
    std::size_t m_server = 0;
    bool m_groupOpen = false;
    bool m_countryOpen = false;
};

} // namespace velmorant
