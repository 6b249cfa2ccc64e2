/*
 * Checks the country table two ways: through Countries::byAlpha3Code, which returns a shared
 * record or a catch-all, and through CountryList::fromJson over the raw countriesData() array. The
 * helpers in the anonymous namespace describe what each record should hold. expectCatchAll checks
 * the fallback's name and codes, and expectedLanguages gives, for each three-letter code, the
 * translation keys it carries. Language lists are compared through languageSet, so their order
 * never matters.
 */
#include "core/utils/country/countries.h"

#include "core/utils/country/countries_data.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

using velmorant::Countries;
using velmorant::countriesData;
using velmorant::Country;
using velmorant::CountryList;

namespace {

// Expected under the "fa" key of the catch-all record's translations; every other key of that
// record must read "Other".
const QString kPersianOther = QStringLiteral("دیگر");

// Sorted and joined, so that a failure prints readable text.
std::string languageSet(QStringList list)
{
    // The list is taken by copy, so sorting it leaves the caller's list untouched; lists with the
    // same members in any order give the same text, while a duplicate member still shows as a
    // difference.
    list.sort();
    return list.join(QLatin1Char(',')).toStdString();
}

// The default set of translation keys; 234 of the 249 records carry exactly these.
const QStringList kTwelve{"br", "de", "es", "fa", "fr", "hr", "it", "ja", "nl", "pt", "hu", "ar"};

void expectCatchAll(const Country &country, const char *what)
{
    EXPECT_EQ(country.name, QStringLiteral("Other")) << what;
    EXPECT_EQ(country.alpha2Code, QStringLiteral("XX")) << what;
    EXPECT_EQ(country.alpha3Code, QStringLiteral("XXX")) << what;
}

// The languages each record is expected to carry.
QStringList expectedLanguages(const QString &alpha3)
{
    // Fifteen codes differ from the default: five add "pl", three add "se", three drop one
    // language and four have lists of their own. So 249 − 15 gives the 234 counted in
    // TranslationsFollowEachRecordsLanguages; the catch-all, with code "XXX", takes the default.
    const QStringList &twelve = kTwelve;
    const auto without = [](const QString &language) {
        QStringList list = kTwelve;
        list.removeOne(language);
        return list;
    };
    static const QSet<QString> withPolish{"AFG", "ALB", "DZA", "ASM", "AND"};
    static const QSet<QString> withSe{"CYM", "MAF", "SGS"};
    if (withPolish.contains(alpha3))
        return twelve + QStringList{"pl"};
    if (withSe.contains(alpha3))
        return twelve + QStringList{"se"};
    if (alpha3 == "BEN")
        return without("hu");
    if (alpha3 == "VIR")
        return without("hr");
    if (alpha3 == "IRN")
        return without("it");
    if (alpha3 == "BES")
        return {"br", "de", "fa", "fr", "it", "pt", "hu", "se", "ar"};
    if (alpha3 == "CUW" || alpha3 == "SXM")
        return {"br", "de", "fa", "fr", "it", "nl", "pt", "se", "hu", "ar"};
    if (alpha3 == "KOS")
        return {"br", "es", "fa", "hr", "pt", "hu", "ar"};
    return twelve;
}

} // namespace

TEST(Countries, LooksUpByExactThreeLetterCode)
{
    const Country &iran = Countries::byAlpha3Code(QStringLiteral("IRN"));
    EXPECT_EQ(iran.name, QStringLiteral("Iran (Islamic Republic of)"));
    EXPECT_EQ(iran.alpha2Code, QStringLiteral("IR"));

    const Country &kosovo = Countries::byAlpha3Code(QStringLiteral("KOS"));
    EXPECT_EQ(kosovo.name, QStringLiteral("Republic of Kosovo"));
    EXPECT_EQ(kosovo.alpha2Code, QStringLiteral("XK"));

    const struct {
        const char *code;
        const char *name;
    } named[] = {{"USA", "USA"},
                 {"CIV", "Ivory Coast"},
                 {"VAT", "Vatican City"},
                 {"AFG", "Afghanistan"},
                 {"GBR", "United Kingdom of Great Britain and Northern Ireland"},
                 {"CUW", "Curaçao"}};
    for (const auto &c : named)
        EXPECT_EQ(Countries::byAlpha3Code(QString::fromUtf8(c.code)).name, QString::fromUtf8(c.name)) << c.code;

    // The records are built once and shared.
    EXPECT_EQ(&Countries::byAlpha3Code(QStringLiteral("IRN")), &iran);
}

TEST(Countries, UnmatchedCodesGiveTheCatchAll)
{
    // The match is exact. Lowercase or mixed case, a surrounding space or newline, two-letter
    // codes and codes the table lacks all give the catch-all, as do "XXX" and an absent code.
    for (const char *code : {"irn", "Irn", "IRN ", " IRN", "HKG", "ALA", "XXX", "", "XK", "IR", "TUR\n"})
        expectCatchAll(Countries::byAlpha3Code(QString::fromUtf8(code)), code);
    expectCatchAll(Countries::byAlpha3Code(std::nullopt), "absent");
}

TEST(CountriesData, HoldsTheTableInOrderWithTheCatchAllLast)
{
    const CountryList list = CountryList::fromJson(countriesData());
    // The catch-all sits at index 248, right after ZWE at 247; IOT at 31 and UMI at 32 pin the
    // table's order at one more point.
    ASSERT_EQ(list.countries.size(), 249u);
    EXPECT_EQ(list.countries.front().alpha3Code, QStringLiteral("AFG"));
    EXPECT_EQ(list.countries[31].alpha3Code, QStringLiteral("IOT"));
    EXPECT_EQ(list.countries[32].alpha3Code, QStringLiteral("UMI"));
    EXPECT_EQ(list.countries[247].alpha3Code, QStringLiteral("ZWE"));
    expectCatchAll(list.countries.back(), "last record");
    // The raw JSON is checked too: as an ordered_json array it keeps the catch-all last, with its
    // own nativeName and altSpellings.
    EXPECT_EQ(countriesData().back()["nativeName"], "Other");
    EXPECT_EQ(countriesData().back()["altSpellings"], nlohmann::ordered_json::array({"XX", "Other"}));

    // Both code sets must reach 249, the record count, so no two records share a two- or
    // three-letter code; a missing code reads as an empty string and fails the size checks.
    QSet<QString> alpha2, alpha3;
    for (const Country &country : list.countries) {
        const QString code = country.alpha3Code.value_or(QString());
        EXPECT_EQ(code.size(), 3) << code.toStdString();
        EXPECT_EQ(country.alpha2Code.value_or(QString()).size(), 2) << code.toStdString();
        EXPECT_FALSE(country.name.value_or(QString()).isEmpty()) << code.toStdString();
        alpha2.insert(country.alpha2Code.value_or(QString()));
        alpha3.insert(code);
    }
    EXPECT_EQ(alpha2.size(), 249);
    EXPECT_EQ(alpha3.size(), 249);

    const std::map<QString, QString> isoPairs{{"IRN", "IR"}, {"DEU", "DE"}, {"GBR", "GB"}, {"USA", "US"},
                                              {"BES", "BQ"}, {"SXM", "SX"}, {"UMI", "UM"}, {"SWZ", "SZ"}};
    for (const auto &[code, two] : isoPairs)
        EXPECT_EQ(Countries::byAlpha3Code(code).alpha2Code, two) << code.toStdString();
}

TEST(CountriesData, TranslationsFollowEachRecordsLanguages)
{
    const CountryList list = CountryList::fromJson(countriesData());
    int withTheTwelve = 0;
    for (const Country &country : list.countries) {
        const QString code = country.alpha3Code.value_or(QString());
        // Every record, the catch-all included, must carry translations whose keys match
        // expectedLanguages as a set; "en", "tr" and "zh" never appear, and no name may be blank
        // after trimming.
        ASSERT_TRUE(country.translations.has_value()) << code.toStdString();
        const QStringList languages = country.translations->keys();
        EXPECT_EQ(languageSet(languages), languageSet(expectedLanguages(code))) << code.toStdString();
        for (const char *never : {"en", "tr", "zh"})
            EXPECT_FALSE(languages.contains(QLatin1String(never))) << code.toStdString();
        for (const QString &name : country.translations->values())
            EXPECT_FALSE(name.trimmed().isEmpty()) << code.toStdString();
        // Adds one for each record whose keys are exactly the default twelve, since the bool
        // converts to 0 or 1.
        withTheTwelve += languageSet(languages) == languageSet(kTwelve);
    }
    EXPECT_EQ(withTheTwelve, 234);

    const auto &kosovo = *Countries::byAlpha3Code(QStringLiteral("KOS")).translations;
    for (const char *language : {"br", "es", "hr", "pt"})
        EXPECT_EQ(kosovo.value(QLatin1String(language)), QStringLiteral("Kosovo"));
    EXPECT_EQ(kosovo.value("hu"), QStringLiteral("Koszovó"));
    EXPECT_EQ(kosovo.value("fa"), QStringLiteral("کوزوو"));
    EXPECT_EQ(kosovo.value("ar"), QStringLiteral("كوسوفو"));

    const auto &other = *list.countries.back().translations;
    for (auto it = other.begin(); it != other.end(); ++it)
        EXPECT_EQ(it.value(), it.key() == "fa" ? kPersianOther : QStringLiteral("Other")) << it.key().toStdString();

    // Country names in the languages, not copies of the English name.
    const auto &germany = *Countries::byAlpha3Code(QStringLiteral("DEU")).translations;
    EXPECT_EQ(germany.value("de"), QStringLiteral("Deutschland"));
    EXPECT_EQ(germany.value("fa"), QStringLiteral("آلمان"));
    EXPECT_EQ(germany.value("es"), QStringLiteral("Alemania"));
}
