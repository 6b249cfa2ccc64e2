/*
 * Tests the string, number, date and color helpers: digit conversion, number display, name
 * shortening, host and address checks, thresholds and formatting. Most cases are plain input and
 * output tables. ThemeHolder and Localization are global, so the tests that change them set values
 * explicitly, and the translation test switches back to English at its end. The StoredLanguage
 * fixture checks that overloads without a language argument read SharedStore's language at each
 * call.
 */
#include "core/utils/extensions.h"
#include "core/localization/localization.h"

#include "support/settings_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmorant;

TEST(StringExt, DigitsBothWays)
{
    // The Persian form maps ASCII digits to U+06F0..U+06F9 and leaves the dots alone, so "2.4.0"
    // round-trips.
    const QString persian = QStringLiteral("\u06F2.\u06F4.\u06F0");
    EXPECT_EQ(StringExt::_toPersian(QStringLiteral("2.4.0")), persian);
    EXPECT_EQ(StringExt::_toEnglish(persian), QStringLiteral("2.4.0"));
    EXPECT_EQ(StringExt::_toPersian(QStringLiteral("0123456789")),
              QStringLiteral("\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9"));
    // Arabic-Indic digits (U+0660..) are another script's: left alone both ways.
    const QString arabicIndic = QStringLiteral("\u0661\u0662");
    // Arabic-Indic digits starting at U+0660 are left as they are in both directions, and a null
    // string stays null.
    EXPECT_EQ(StringExt::_toEnglish(arabicIndic), arabicIndic);
    EXPECT_EQ(StringExt::_toPersian(arabicIndic), arabicIndic);
    EXPECT_EQ(StringExt::_toPersian(QString()), QString());
    // toSpecificLanguage converts to Persian digits for "fa" and to ASCII digits for "en", keeping
    // other characters.
    EXPECT_EQ(StringExt::toSpecificLanguage(QStringLiteral("12:05"), QStringLiteral("fa")),
              QStringLiteral("\u06F1\u06F2:\u06F0\u06F5"));
    EXPECT_EQ(StringExt::toSpecificLanguage(QStringLiteral("\u06F1\u06F2 GB"), QStringLiteral("en")),
              QStringLiteral("12 GB"));
}

TEST(StringExt, ShowDouble)
{
    // Only the outputs listed are fixed. "12.0" loses its ".0" but "12.00" is kept, "1.0.0" gives
    // "1", and ".0" gives an empty string.
    const std::pair<const char *, const char *> cases[] = {
        {"12.0", "12"}, {"12.5", "12.5"}, {"12.00", "12.00"}, {"12", "12"}, {"", ""}, {"1.0.0", "1"}, {".0", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(StringExt::showDouble(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(StringExt, ServerNameShortening)
{
    // A name of 25 characters or fewer is returned whole; a 30-character name becomes its first 25
    // characters plus "...".
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(QStringLiteral("Germany 1 :fast")),
              QStringLiteral("Germany 1 :fast"));
    const QString thirty = QStringLiteral("Netherlands Amsterdam Server 7");
    ASSERT_EQ(thirty.size(), 30);
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(thirty), thirty.left(25) + QStringLiteral("..."));
    // Tags are taken out before the length counts: 22 characters without them.
    const QString tagged = QStringLiteral(":flag_de Frankfurt Main Server :fast :new_2");
    // Tags starting with a colon are dropped before counting. This one has 22 characters without
    // its tags, so it is returned unchanged, tags included.
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(tagged), tagged);
    const QString longTagged = QStringLiteral("United States :us New York City East 12");
    // Once cut, the result drops the tag. "United States New York Ci" is the first 25 characters
    // of the untagged text.
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(longTagged), QStringLiteral("United States New York Ci..."));
    // Characters, not UTF-16 units: a flag (two surrogate pairs) counts once
    // and is never split by the cut.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // DE
    const QString flagged = QStringLiteral("Frankfurt Main Server ") + flag + flag + flag;
    // 22 characters plus three flags make exactly 25, so the name stays whole.
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(flagged), flagged) << "25 characters stay whole";
    // 23 characters plus three flags make 26. The cut keeps 23 characters and two whole flags,
    // then adds "...".
    const QString longer = QStringLiteral("Frankfurt Main Server 1") + flag + flag + flag;
    EXPECT_EQ(StringExt::makeVpnServiceForShowWith25Length(longer),
              QStringLiteral("Frankfurt Main Server 1") + flag + flag + QStringLiteral("..."));
}

TEST(StringExtNullable, HostNames)
{
    const QString label63(63, QLatin1Char('a'));
    const QString label64(64, QLatin1Char('a'));
    // 4 labels of 63 and dots: 4*63 + 3 = 255; trim to the limits.
    const QString name253 = label63 + QLatin1Char('.') + label63 + QLatin1Char('.') + label63 + QLatin1Char('.')
                            + QString(61, QLatin1Char('b'));
    ASSERT_EQ(name253.size(), 253);
    const QString name254 = name253 + QLatin1Char('c');
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {QStringLiteral("example.com."), true},
        {label63 + QStringLiteral(".com"), true},
        {name253, true},
        {QStringLiteral("  host-1.test  "), true},
        {QStringLiteral("-bad.com"), false},
        {QStringLiteral("bad-.com"), false},
        {QStringLiteral("a..b"), false},
        {label64 + QStringLiteral(".com"), false},
        {name254, false},
        {QStringLiteral("."), false},
        {QString(), false},
        {QStringLiteral("under_score.test"), false},
        // A line break inside the text is no end of a label.
        {QStringLiteral("api.example.com\n.x"), false},
        {QStringLiteral("api.example.com\n"), true}, // trimmed, as the fetched host is
        {QStringLiteral("api.example.com.x"), true},
        {QStringLiteral("api.example.com"), true},
        {QStringLiteral("api\n.example.com"), false},
        {QStringLiteral("api.example.com\r\n.x"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringExtNullable::_isValidHostname(c.text), c.valid) << c.text.left(40).toStdString();
}

TEST(StringExtNullable, IpAddresses)
{
    const struct {
        std::optional<QString> text;
        bool valid;
    } cases[] = {
        {QStringLiteral("192.168.1.10\nanything after"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("2001:db8::8a2e:370:7334"), true},
        {QStringLiteral("8.8.8.8"), true},
        {QStringLiteral("1.2.3"), false},
        {QStringLiteral("127.1"), false},
        {QStringLiteral("256.1.1.1"), false},
        {QStringLiteral(" 8.8.8.8"), false},
        {QStringLiteral("example.com"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringExtNullable::isValidIP(c.text), c.valid)
            << c.text.value_or(QStringLiteral("<absent>")).toStdString();

    // isValidHostNameOrIP accepts either form and rejects empty, absent and URL-shaped input.
    EXPECT_TRUE(StringExtNullable::isValidHostNameOrIP(QStringLiteral("::1")));
    EXPECT_TRUE(StringExtNullable::isValidHostNameOrIP(QStringLiteral("example.com")));
    EXPECT_FALSE(StringExtNullable::isValidHostNameOrIP(QStringLiteral("")));
    EXPECT_FALSE(StringExtNullable::isValidHostNameOrIP(std::nullopt));
    EXPECT_FALSE(StringExtNullable::isValidHostNameOrIP(QStringLiteral("http://example.com")));
}

TEST(StringExtNullable, ProtocolTypeAndBackgroundImage)
{
    // Protocol names match case-sensitively; a different case or an absent value gives unknown.
    EXPECT_EQ(StringExtNullable::selectedProtocolType(QStringLiteral("naive_protocol")), ProtocolType::naive_protocol);
    EXPECT_EQ(StringExtNullable::selectedProtocolType(QStringLiteral("V2RAY_PROTOCOL")), ProtocolType::unknown);
    EXPECT_EQ(StringExtNullable::selectedProtocolType(QStringLiteral("unknown")), ProtocolType::unknown);
    EXPECT_EQ(StringExtNullable::selectedProtocolType(std::nullopt), ProtocolType::unknown);

    // Background names map exactly to asset paths; a lower-case name or an absent value gives a
    // null string.
    EXPECT_EQ(StringExtNullable::getHomeBackgroundImage(QStringLiteral("Circle Tunnel")),
              QStringLiteral("assets/images/back3.png"));
    EXPECT_EQ(StringExtNullable::getHomeBackgroundImage(QStringLiteral("Wave")),
              QStringLiteral("assets/images/back5.png"));
    EXPECT_EQ(StringExtNullable::getHomeBackgroundImage(QStringLiteral("wave")), QString());
    EXPECT_EQ(StringExtNullable::getHomeBackgroundImage(std::nullopt), QString());
}

TEST(DoubleExt, CreditGradientThresholds)
{
    using G = DoubleExt::CreditGradient;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Good from 70 up, warning from 20 to below 70, and danger for values above 0 and below 20.
    // Zero, negatives and NaN count as good.
    const std::pair<double, G> cases[] = {
        {85, G::good},     {70, G::good}, {69.99, G::warning}, {20, G::warning}, {19.9, G::danger},
        {0.01, G::danger}, {0, G::good},  {-5, G::good},       {nan, G::good},
    };
    for (const auto &[percent, gradient] : cases)
        EXPECT_EQ(DoubleExt::creditGradientFor(percent), gradient) << percent;

    // The gradients come from the theme current at each call.
    AppTheme theme;
    theme.colors.goodGradient = {QColor(0xFF3CA55C)};
    theme.colors.warningGradient = {QColor(0xFFF8733A)};
    theme.colors.dangerGradient = {QColor(0xFFF42A26)};
    // getCreditColor returns the gradient of the theme current at the call, so 0 and 85 both give
    // the good gradient.
    ThemeHolder::set(theme);
    EXPECT_EQ(DoubleExt::getCreditColor(0), DoubleExt::getCreditColor(85));
    EXPECT_EQ(DoubleExt::getCreditColor(85), theme.colors.goodGradient);
    EXPECT_EQ(DoubleExt::getCreditColor(20), theme.colors.warningGradient);
    EXPECT_EQ(DoubleExt::getCreditColor(19.9), theme.colors.dangerGradient);
    // Setting a changed theme is picked up on the next call, including a two-color gradient and a
    // text style size.
    theme.colors.dangerGradient = {QColor(0xFF000001), QColor(0xFF000002)};
    theme.textTheme.textStyle7.fontSize = 31;
    ThemeHolder::set(theme);
    EXPECT_EQ(DoubleExt::getCreditColor(10), theme.colors.dangerGradient);
    EXPECT_EQ(ThemeHelperExtension::appTextTheme(ThemeHolder::current()).textStyle7.fontSize, 31);
}

TEST(DoubleExt, ConnectionTestingThresholds)
{
    // Steps end at 0.1, 0.25, 0.5, 0.8 and 1, with each bound included. For example 0.1001 is step
    // 2 and 0.26 is step 3. Values above 1, negatives and NaN give step 1.
    const std::pair<double, int> cases[] = {
        {0, 1},    {0.05, 1},
        {0.1, 1},  {0.1001, 2},
        {0.25, 2}, {0.26, 3},
        {0.5, 3},  {0.51, 4},
        {0.8, 4},  {0.81, 5},
        {1, 5},    {1.2, 1},
        {-1, 1},   {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto &[progress, step] : cases)
        EXPECT_EQ(DoubleExt::connectionTestingDesKey(progress), QStringLiteral("connectionTestingDes%1").arg(step))
            << progress;
}

TEST(DoubleExt, ConnectionTestingTextIsTranslatedInTheCurrentLanguage)
{
    // Loads the translation tables before any language is started.
    velmorant::testing::runTask(Localization::ensureInitialized());
    for (const LanguageLocale &locale : {languageEn, languageFa}) {
        Localization::start(locale, languageEn);
        const QMap<QString, QString> table = Localization::table(locale.languageCode);
        // In each language the text equals that language's table entry, so 0.3 gives entry 3 and
        // 1.2 falls back to entry 1.
        EXPECT_EQ(DoubleExt::connectionTestingDes(0.3), table.value(QStringLiteral("connectionTestingDes3")));
        EXPECT_EQ(DoubleExt::connectionTestingDes(1.2), table.value(QStringLiteral("connectionTestingDes1")));
        EXPECT_NE(DoubleExt::connectionTestingDes(0.3), QStringLiteral("connectionTestingDes3"));
    }
    EXPECT_NE(Localization::table(QStringLiteral("en")).value(QStringLiteral("connectionTestingDes3")),
              Localization::table(QStringLiteral("fa")).value(QStringLiteral("connectionTestingDes3")));
    // Returns to English so later tests see the default language.
    Localization::start(languageEn, languageEn);
}

TEST(DateExts, GregorianAndPersianForms)
{
    const QDateTime time(QDate(2024, 3, 20), QTime(9, 5));
    // The English form is year/month/day - hour:minute without zero padding, so 9:05 shows as
    // "9:5".
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(time, QStringLiteral("en")), QStringLiteral("2024/3/20 - 9:5"));
    // The Persian form puts the time first and uses the Persian calendar in Persian digits, so
    // 2024-03-20 shows as 1403/1/1.
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(time, QStringLiteral("fa")),
              QStringLiteral("\u06F9:\u06F5 - \u06F1\u06F4\u06F0\u06F3/\u06F1/\u06F1"));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d(time, QStringLiteral("tr")), QStringLiteral("2024/3/20"));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d(time, QStringLiteral("fa")),
              QStringLiteral("\u06F1\u06F4\u06F0\u06F3/\u06F1/\u06F1"));
    // The last day of a Persian year, late in the evening, in a time zone far from UTC:
    // the time is shown as given, without conversion.
    const QDateTime evening(QDate(2025, 3, 20), QTime(23, 59), Qt::OffsetFromUTC, -10 * 3600);
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(evening, QStringLiteral("fa")),
              StringExt::_toPersian(QStringLiteral("23:59 - 1403/12/30")));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(evening, QStringLiteral("en")), QStringLiteral("2025/3/20 - 23:59"));
}

TEST(ColorExts, HexTexts)
{
    // Colors become eight lower-case hex digits in alpha, red, green, blue order, zero-padded; an
    // absent color stays absent.
    EXPECT_EQ(ColorExts::colorToHexString(QColor::fromRgba(0x80FF0000)), QStringLiteral("80ff0000"));
    EXPECT_EQ(ColorExts::colorToHexString(QColor::fromRgba(0x000000AB)), QStringLiteral("000000ab"));
    EXPECT_EQ(ColorExts::colorToHexString(std::nullopt), std::nullopt);
    // Lists are joined with commas and no spaces; an empty list gives an empty string and an
    // absent list stays absent.
    EXPECT_EQ(ListExts::listToCommoString(QList<QColor>{QColor(0xFF23225E), QColor::fromRgba(0x42000000)}),
              QStringLiteral("ff23225e,42000000"));
    EXPECT_EQ(ListExts::listToCommoString(QList<QColor>{}), QString());
    EXPECT_EQ(ListExts::listToCommoString(std::nullopt), std::nullopt);
}

using StoredLanguage = velmorant::testing::SettingsStoreTest;

TEST_F(StoredLanguage, LanguageDependentHelpersReadTheStoreAtEveryCall)
{
    open();
    const QDateTime time(QDate(2024, 3, 20), QTime(9, 5));
    // Before any language is stored, the helpers give ASCII digits and the Gregorian form.
    EXPECT_EQ(StringExt::toSpecificLanguage(QStringLiteral("\u06F1\u06F2")), QStringLiteral("12"));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(time), QStringLiteral("2024/3/20 - 9:5"));
    // After "fa" is stored, the same calls give Persian digits and the Persian calendar, with no
    // language argument passed.
    velmorant::testing::runTask(SharedStore::setLanguage(QStringLiteral("fa")));
    EXPECT_EQ(StringExt::toSpecificLanguage(QStringLiteral("12")), QStringLiteral("\u06F1\u06F2"));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d_h_m(time),
              QStringLiteral("\u06F9:\u06F5 - \u06F1\u06F4\u06F0\u06F3/\u06F1/\u06F1"));
    EXPECT_EQ(DateExts::dateTo_yyyy_m_d(time), QStringLiteral("\u06F1\u06F4\u06F0\u06F3/\u06F1/\u06F1"));
}

TEST_F(StoredLanguage, ServerCountryFallsBackToTheStoredSelection)
{
    open();
    // Lookups use the exact alpha-3 code; an absent code with no stored selection gives the "XXX"
    // country.
    EXPECT_EQ(StringExtNullable::getVpnServiceCountry(QStringLiteral("DEU")).alpha2Code, QStringLiteral("DE"));
    EXPECT_EQ(StringExtNullable::getVpnServiceCountry(std::nullopt).alpha3Code, QStringLiteral("XXX"));
    // Writing selectedCountry directly into prefs makes an absent code fall back to the stored
    // selection. A lower-case code still gives "XXX".
    prefs->values[QStringLiteral("selectedCountry")] = QStringLiteral("DEU");
    EXPECT_EQ(StringExtNullable::getVpnServiceCountry(std::nullopt).alpha2Code, QStringLiteral("DE"));
    EXPECT_EQ(StringExtNullable::getVpnServiceCountry(QStringLiteral("deu")).alpha3Code, QStringLiteral("XXX"));
}
