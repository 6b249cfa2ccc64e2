#include "data/models/rp/login_rp/record_release.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmorant;

namespace {

CountryServices country(const std::string &id, int servers)
{
    CountryServices c;
    c.id = id;
    c.servers.emplace();
    for (int i = 0; i < servers; ++i) {
        VpnService s;
        s.id = id + "-" + std::to_string(i);
        s.config.sni = "sni.example.test";
        c.servers->push_back(std::move(s));
    }
    return c;
}

Protocols group(int countries, int servers)
{
    Protocols g;
    g.icon = "v2ray_protocol";
    g.countries.emplace();
    for (int c = 0; c < countries; ++c)
        g.countries->push_back(country("c" + std::to_string(c), servers));
    return g;
}

} // namespace

// A copy of a group holds its servers once; a change through either copy
// leaves the other as it was.
TEST(RecordRelease, CopiesShareServersUntilOneChanges)
{
    const Protocols original = group(2, 3);
    Protocols copy = original;
    EXPECT_TRUE(copy.countries->at(0).servers.sharesWith(original.countries->at(0).servers));

    copy.countries->at(0).servers->at(1).name = "renamed";
    copy.countries->at(0).servers->at(2).config.sni = "other.example.test";
    copy.countries->at(1).servers->pop_back();
    EXPECT_FALSE(copy.countries->at(0).servers.sharesWith(original.countries->at(0).servers));
    EXPECT_EQ(original.countries->at(0).servers->at(1).name, std::nullopt);
    EXPECT_EQ(original.countries->at(0).servers->at(2).config.sni, "sni.example.test");
    EXPECT_EQ(original.countries->at(1).servers->size(), 3u);
    EXPECT_EQ(copy.countries->at(0).servers->at(1).name, "renamed");
    EXPECT_EQ(copy.countries->at(1).servers->size(), 2u);
}

// Servers are freed a step's worth at a time; lists that a record in use still
// holds are only let go, every server of it kept.
TEST(RecordRelease, FreesInStepsAndKeepsWhatIsStillHeld)
{
    LoginRp replaced;
    replaced.data.emplace();
    replaced.data->services = std::vector<Protocols>{group(2, 5), group(1, 4)};
    const Protocols kept = replaced.data->services->at(0); // as the selected group shares the dashboard's lists

    RecordRelease release;
    release.add(std::move(replaced));
    EXPECT_FALSE(replaced.data);
    EXPECT_FALSE(release.empty());
    int steps = 0;
    while (!release.step(2)) {
        ++steps;
        ASSERT_LT(steps, 100);
    }
    EXPECT_TRUE(release.empty());
    EXPECT_EQ(steps, 1) << "4 servers of the group no other record holds, freed two per step";

    ASSERT_EQ(kept.countries->size(), 2u);
    for (const CountryServices &c : *kept.countries) {
        ASSERT_TRUE(c.servers);
        EXPECT_EQ(c.servers->size(), 5u) << *c.id;
        EXPECT_TRUE(c.servers.soleHolder()) << *c.id;
    }
}
