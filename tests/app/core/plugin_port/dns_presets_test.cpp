#include "core/plugin_port/dns_presets.h"

#include <gtest/gtest.h>

using namespace velmorant;

namespace {

QString english(const QString &key)
{
    static const std::map<QString, QString> names{
        {"none", "None"}, {"blockMalware", "Block malware"}, {"blockAdultContent", "Block adult content"}};
    return names.at(key);
}

class DnsPresets : public ::testing::Test {
protected:
    void TearDown() override { setDnsHostsPair({}); }
};

} // namespace

TEST_F(DnsPresets, TableInItsFixedOrder)
{
    const std::vector<DnsPreset> presets = getDns(english);
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].name, "None");
    EXPECT_FALSE(presets[0].dns.has_value());
    EXPECT_EQ(presets[1].name, "Block malware");
    EXPECT_EQ(presets[1].dns->toJson().dump(),
              R"({"hosts":{"domain:googleapis.cn":"googleapis.com"},"servers":["1.1.1.1"]})");
    EXPECT_EQ(presets[2].name, "Block adult content");
    EXPECT_EQ(presets[2].dns->toJson().dump(),
              R"({"hosts":{"domain:googleapis.cn":"googleapis.com"},)"
              R"("servers":[{"address":"1.1.1.3","skipFallback":true}],"queryStrategy":"UseIP"})");
}

TEST_F(DnsPresets, NamesFollowTheLanguageRecordsDoNot)
{
    const auto inEnglish = getDns(english);
    const auto inKeys = getDns([](const QString &key) { return "[" + key + "]"; });
    ASSERT_EQ(inKeys.size(), 3u);
    EXPECT_EQ(inKeys[2].name, "[blockAdultContent]");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(inKeys[i].name, inEnglish[i].name);
        EXPECT_EQ(inKeys[i].dns.has_value(), inEnglish[i].dns.has_value());
        if (inKeys[i].dns) {
            EXPECT_EQ(inKeys[i].dns->toJson(), inEnglish[i].dns->toJson());
        }
    }
}

TEST_F(DnsPresets, HostsPairIsASetting)
{
    setDnsHostsPair({"mirror.example.cn", "example.com"});
    EXPECT_EQ(getDns(english)[1].dns->hosts->dump(), R"({"domain:mirror.example.cn":"example.com"})");
    EXPECT_EQ(getDns(english)[2].dns->hosts->dump(), R"({"domain:mirror.example.cn":"example.com"})");
}

TEST_F(DnsPresets, SelectedAddress)
{
    const struct {
        const char *selected;
        bool childProtection;
        const char *address;
    } cases[] = {
        {"0", false, "8.8.8.8"},
        {"0", true, "1.1.1.3"},
        {"1", false, "1.1.1.1"},
        {"1", true, "1.1.1.1"},
        {"2", false, "1.1.1.3"},
        {"2", true, "1.1.1.3"},
        // Values the DNS screen never stores read as no filtering.
        {"3", false, "8.8.8.8"},
        {"-1", true, "1.1.1.3"},
        {"x", false, "8.8.8.8"},
        {"", false, "8.8.8.8"},
        {" 1", false, "8.8.8.8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getSelectedDnsAddress(c.selected, c.childProtection), c.address)
            << c.selected << " " << c.childProtection;
}
