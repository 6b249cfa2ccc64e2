/*
 * Exercises the JSON readers for Country, CountryList, CurrencyList, TimeZone and TimeZoneList.
 * Most tests start from a fresh sampleRecord and change one key; the rest feed small arrays or
 * offset texts. They check what is kept, what reads back as absent, and which values make the
 * reader throw velmorant::json::JsonTypeError.
 */
#include "core/utils/country/country.h"

#include "core/json/field_table.h"

#include <gtest/gtest.h>

#include <string>

using velmorant::Country;
using velmorant::CountryList;
using velmorant::CurrencyList;
using velmorant::TimeZone;
using velmorant::TimeZoneList;
using Json = nlohmann::ordered_json;

namespace {

// A well-formed record with every key the reader looks at.
Json sampleRecord()
{
    return Json::parse(R"({
        "alpha2Code": "NP", "alpha3Code": "NPL", "altSpellings": ["NP", "Nepal"],
        "area": 147181, "borders": ["CHN", "IND"], "callingCodes": ["977"],
        "capital": "Kathmandu",
        "currencies": [{"code": "NPR", "name": "Nepalese Rupee", "symbol": "₨"}],
        "demonym": "Nepalese", "independent": true,
        "flags": ["https://flags.example/np.svg", "https://flags.example/np.png"],
        "latlng": [28, 84.5], "name": "Nepal", "nativeName": "नेपाल", "numericCode": "524",
        "region": "Asia", "timezones": ["+05:45"], "topLevelDomain": [".np"],
        "translations": {"de": "Nepal", "fa": "نپال", "ja": "ネパール"}
    })");
}

} // namespace

TEST(CountryReader, KeepsCodesNameAndTranslations)
{
    // The translation keys must come back as de, fa, ja, the order they have in the record.
    const Country country = Country::fromJosn(sampleRecord());
    EXPECT_EQ(country.alpha2Code, QStringLiteral("NP"));
    EXPECT_EQ(country.alpha3Code, QStringLiteral("NPL"));
    EXPECT_EQ(country.name, QStringLiteral("Nepal"));
    ASSERT_TRUE(country.translations.has_value());
    EXPECT_EQ(country.translations->keys(), (QStringList{"de", "fa", "ja"}));
    EXPECT_EQ(country.translations->value(QStringLiteral("fa")), QStringLiteral("نپال"));
}

TEST(CountryReader, AcceptsEmptyFormsAndAbsentOptionalKeys)
{
    Json record = sampleRecord();
    // Eleven keys the reader treats as optional; alpha3Code and name come back absent rather than
    // empty.
    for (const char *key : {"area", "borders", "capital", "demonym", "independent", "name", "nativeName", "numericCode",
                            "region", "timezones", "alpha3Code"})
        record.erase(key);
    // The empty list also reads from its text form.
    record["altSpellings"] = "[]";
    record["callingCodes"] = Json::array();
    // Like altSpellings, currencies accepts the text "[]" in place of an empty array.
    record["currencies"] = "[]";
    record["latlng"] = Json::array();
    // An empty translations object reads as no translations at all, and so does its text form "{}"
    // below.
    record["translations"] = Json::object();

    const Country country = Country::fromJosn(record);
    EXPECT_EQ(country.alpha2Code, QStringLiteral("NP"));
    EXPECT_FALSE(country.alpha3Code.has_value());
    EXPECT_FALSE(country.name.has_value());
    EXPECT_FALSE(country.translations.has_value());

    record["translations"] = "{}";
    EXPECT_FALSE(Country::fromJosn(record).translations.has_value());
    // latlng entries may also be numbers in text form, exponent notation included.
    record["latlng"] = Json::array({"35.5", "-1e2"});
    EXPECT_NO_THROW(Country::fromJosn(record));
}

TEST(CountryReader, RefusesValuesOfTheWrongKind)
{
    // These cases pin several rules: latlng needs two numbers, timezones entries must be offsets
    // like "+05:45", and numericCode must be text. Unlike altSpellings and currencies,
    // topLevelDomain refuses the text "[]".
    const struct {
        const char *key;
        Json value;
    } cases[] = {
        {"alpha2Code", 12},
        {"alpha3Code", Json::array({"NPL"})},
        {"altSpellings", "NP"},
        {"altSpellings", Json::array({"NP", 1})},
        {"callingCodes", Json::object()},
        {"flags", Json::array({nullptr})},
        {"area", "large"},
        {"area", true},
        {"borders", "CHN"},
        {"capital", 1},
        {"currencies", Json::array({"NPR"})},
        {"currencies", Json::array({Json{{"name", 5}}})},
        {"currencies", Json{{"code", "NPR"}}},
        {"demonym", false},
        {"independent", "yes"},
        {"latlng", Json::array({28})},
        {"latlng", Json::array({true, 84})},
        {"latlng", Json::array({"north", 84})},
        {"latlng", "28,84"},
        {"name", Json::object()},
        {"nativeName", 3},
        {"numericCode", 524},
        {"region", Json::array()},
        {"timezones", "+05:45"},
        {"timezones", Json::array({"UTC+05:45"})},
        {"timezones", Json::array({"+05:xx"})},
        {"topLevelDomain", ".np"},
        {"topLevelDomain", "[]"},
        {"translations", Json::array()},
        {"translations", Json{{"de", 1}}},
        {"translations", "Nepal"},
    };
    // Each case edits a fresh record, so only one key is wrong at a time. A record that parses
    // fails through ADD_FAILURE. Only JsonTypeError is caught, so any other exception escapes and
    // fails the test.
    for (const auto &c : cases) {
        Json record = sampleRecord();
        record[c.key] = c.value;
        try {
            Country::fromJosn(record);
            ADD_FAILURE() << "accepted " << c.key << " = " << c.value.dump();
        } catch (const velmorant::json::JsonTypeError &error) {
            // The message names the offending key.
            EXPECT_NE(std::string(error.what()).find(std::string("\"") + c.key + "\""), std::string::npos)
                << error.what();
        }
    }
}

TEST(CountryReader, RefusesMissingRequiredKeys)
{
    // For each of these eight keys, both a missing key and an explicit null throw.
    for (const char *key : {"alpha2Code", "altSpellings", "callingCodes", "flags", "currencies", "latlng",
                            "topLevelDomain", "translations"}) {
        Json record = sampleRecord();
        record.erase(key);
        EXPECT_THROW(Country::fromJosn(record), velmorant::json::JsonTypeError) << key;
        record[key] = nullptr;
        EXPECT_THROW(Country::fromJosn(record), velmorant::json::JsonTypeError) << key;
    }
}

TEST(CountryReader, ListKeepsOrderAndRefusesABadRecord)
{
    Json second = sampleRecord();
    second["alpha3Code"] = "XYZ";
    const CountryList list = CountryList::fromJson(Json::array({sampleRecord(), second}));
    ASSERT_EQ(list.countries.size(), 2u);
    EXPECT_EQ(list.countries[0].alpha3Code, QStringLiteral("NPL"));
    EXPECT_EQ(list.countries[1].alpha3Code, QStringLiteral("XYZ"));

    // A non-array input throws, and so does an array holding one non-object element.
    EXPECT_THROW(CountryList::fromJson(sampleRecord()), velmorant::json::JsonTypeError);
    EXPECT_THROW(CountryList::fromJson(Json::array({sampleRecord(), "NPL"})), velmorant::json::JsonTypeError);
}

TEST(CurrencyList, KeepsTheNames)
{
    // An entry with only a code is accepted, and its name reads back as absent.
    const CurrencyList list =
        CurrencyList::fromJson(Json::parse(R"([{"code": "EUR", "name": "Euro", "symbol": "€"}, {"code": "XXX"}])"));
    ASSERT_EQ(list.currencies.size(), 2u);
    EXPECT_EQ(list.currencies[0].name, QStringLiteral("Euro"));
    EXPECT_FALSE(list.currencies[1].name.has_value());
}

TEST(TimeZone, ReadsOffsetTexts)
{
    // The sign is carried by hours, except when hours is zero. For "-00:30", hours is 0 and only
    // negative holds the sign, while minutes stays positive. "+04" leaves minutes absent, and the
    // empty text leaves both absent.
    const struct {
        const char *text;
        std::optional<int> hours;
        std::optional<int> minutes;
        bool negative;
    } cases[] = {
        {"+05:45", 5, 45, false},
        {"-03:30", -3, 30, true},
        {"+04", 4, std::nullopt, false},
        {"-00:30", 0, 30, true},
        {"", std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        const TimeZone zone = TimeZone::fromJson(QString::fromUtf8(c.text));
        EXPECT_EQ(zone.hours, c.hours) << c.text;
        EXPECT_EQ(zone.minutes, c.minutes) << c.text;
        EXPECT_EQ(zone.negative, c.negative) << c.text;
    }
    EXPECT_THROW(TimeZone::fromJson(QStringLiteral("UTC")), velmorant::json::JsonTypeError);
}

TEST(TimeZone, ListOfNothingIsEmpty)
{
    // A null JSON value reads as an empty list, just like an empty array. An empty-string entry
    // still counts as a zone, so two entries give a size of 2.
    EXPECT_TRUE(TimeZoneList::fromJson(Json()).timeZones.empty());
    EXPECT_TRUE(TimeZoneList::fromJson(Json::array()).timeZones.empty());
    EXPECT_EQ(TimeZoneList::fromJson(Json::array({"+01:00", ""})).timeZones.size(), 2u);
}
