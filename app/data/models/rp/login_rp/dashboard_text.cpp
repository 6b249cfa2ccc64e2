/*
 * Builds the same text as json::write(reply.toJson()), spread over several calls. The writer keeps
 * the group, country and server indexes and whether each object is open, so the next call resumes
 * in the middle of a list. A group's or country's own fields are written with its list key left
 * open, then its servers are added one by one. finish appends the Data keys that follow the server
 * list.
 */
#include "data/models/rp/login_rp/dashboard_text.h"

#include "core/json/write.h"

#include <algorithm>

namespace velmorant {

// An object's fields as compact text, left open for its list: the list is the
// last key toJson() writes.
void DashboardTextWriter::openObject(const json::Json &fields, const char *listKey)
{
    std::string head = json::write(fields);
    head.pop_back(); // its closing brace
    m_text += head;
    // A head of size 1 means the fields were "{}" with the brace removed, leaving "{", so no comma
    // goes before the list key. A head of "{"a":1" gets one.
    if (head.size() > 1)
        m_text += ',';
    m_text += '"';
    m_text += listKey;
    m_text += "\":[";
}

void DashboardTextWriter::finish(const Data &data)
{
    const std::string rest = json::write(data.toJsonWithoutServices());
    m_text += ']';
    // rest is "{}" when Data writes nothing besides services. Otherwise its text after the opening
    // brace, closing brace included, joins the data object: {"k":1} adds ,"k":1}. The final '}'
    // closes the outer object.
    if (rest.size() > 2) {
        m_text += ',';
        m_text.append(rest, 1);
    } else {
        m_text += '}';
    }
    m_text += '}';
    m_done = true;
}

bool DashboardTextWriter::writeSome(const LoginRp &reply, std::size_t servers)
{
    if (m_done)
        return true;
    if (!m_started) {
        m_started = true;
        // Without data or a server list, the whole reply is written in one call and none of the
        // resumable state is used.
        if (!reply.data || !reply.data->services) {
            m_text = json::write(reply.toJson());
            m_done = true;
            return true;
        }
        m_text = "{\"data\":{\"Services\":[";
    }
    // A budget of zero is raised to one, so every call makes progress.
    servers = std::max<std::size_t>(servers, 1);
    const std::vector<Protocols> &groups = *reply.data->services;
    for (; m_group < groups.size(); ++m_group) {
        const Protocols &group = groups[m_group];
        if (!m_groupOpen) {
            if (m_group > 0)
                m_text += ',';
            if (!group.countries) {
                m_text += json::write(group.toJson());
                continue;
            }
            openObject(group.fieldsJson(), "countries");
            m_groupOpen = true;
            m_country = 0;
        }
        const std::vector<CountryServices> &countries = *group.countries;
        for (; m_country < countries.size(); ++m_country) {
            const CountryServices &country = countries[m_country];
            if (!m_countryOpen) {
                if (m_country > 0)
                    m_text += ',';
                if (!country.servers) {
                    m_text += json::write(country.toJson());
                    continue;
                }
                openObject(country.fieldsJson(), "servers");
                m_countryOpen = true;
                m_server = 0;
            }
            const std::vector<VpnService> &list = *country.servers;
            for (; m_server < list.size(); ++m_server) {
                // Out of budget: the indexes and open flags stay as they are, and the next call
                // resumes at this server.
                if (servers == 0)
                    return false;
                if (m_server > 0)
                    m_text += ',';
                m_text += json::write(list[m_server].toJson());
                --servers;
            }
            m_text += "]}";
            m_countryOpen = false;
        }
        m_text += "]}";
        m_groupOpen = false;
    }
    finish(*reply.data);
    return true;
}

} // namespace velmorant
