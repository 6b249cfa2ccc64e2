/*
 * Tests theme colour and font handling: HexColor parsing, AppColors round trips through JSON,
 * linear blending of colour schemas and text themes, and the dark theme built from colours and
 * language stored in the settings store. The ThemeFromSettings fixture opens a store and sets
 * equal design and view sizes. Its teardown restores English and re-toggles the static fonts and
 * colours, so one test's changes do not reach the next. Several of these values change only when
 * toggled, which the tests show by storing a setting before and after a toggle.
 */
#include "core/theme/app_colors.h"
#include "core/theme/app_colors_schema.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/custom_text_theme.h"
#include "core/theme/dark_theme.h"
#include "core/theme/hex_color.h"
#include "core/theme/screen_util.h"
#include "logic/settings_controller.h"

#include "support/settings_store_fixture.h"

#include <QEvent>
#include <QFontInfo>
#include <QLineEdit>

using namespace velmorant;
using velmorant::testing::runTask;

namespace {

// The colour as one ARGB integer, so expectations read as 0xAARRGGBB.
quint32 argb(const QColor &color)
{
    return color.rgba();
}

json::Json parse(const char *text)
{
    return json::Json::parse(text);
}

// Counts the events of one type a widget receives.
class EventCounter : public QObject {
public:
    // Counts matching events but returns false, so each event still reaches its target.
    EventCounter(QEvent::Type type, int *count) : m_type(type), m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

} // namespace

TEST(HexColorTest, ParsesHashSixAndEightDigitsAndWritesItsTextForm)
{
    // Leading '#' characters are stripped, repeated ones included. Six digits get an opaque FF
    // alpha while eight carry their own, and three digits are not expanded, so "#FFF" yields
    // 0x00000FFF with zero alpha.
    const struct {
        const char *text;
        quint32 value;
    } cases[] = {
        {"#5b3fc8", 0xFF5B3FC8}, {"80000000", 0x80000000}, {"##123456", 0xFF123456},
        {"#FFF", 0x00000FFF},    {"5B3FC8", 0xFF5B3FC8},   {"#80ffffff", 0x80FFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexColor(QString::fromLatin1(c.text)).value(), c.value) << c.text;
    EXPECT_EQ(HexColor(QStringLiteral("80000000")).color().alpha(), 128);
    // toString gives lower-case hex with alpha first.
    EXPECT_EQ(HexColor(QStringLiteral("#5b3fc8")).toString(), QStringLiteral("Color(0xff5b3fc8)"));
    // Non-hex digits, empty text, a lone hash and embedded spaces are all refused with
    // invalid_argument.
    for (const char *bad : {"#zz0000", "", "#", "12 345"})
        EXPECT_THROW(HexColor(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(AppColorsRecord, WritesAllKeysWithoutHashAndReadsBackTheSameColours)
{
    // Keys missing from the input stay unset rather than taking defaults.
    const AppColors colors = AppColors::fromJson(
        parse(R"({"backgroundGradient":"#112233,#445566","button":"#5b3fc8","homeHelpButtonColor":"80000000"})"));
    ASSERT_TRUE(colors.backgroundGradient);
    EXPECT_EQ(argb(colors.backgroundGradient->at(1)), 0xFF445566u);
    EXPECT_FALSE(colors.exitButton);

    // Writing drops the '#', always emits eight lower-case digits with alpha, and writes unset
    // keys as null in a fixed key order.
    const json::Json written = colors.toJson();
    EXPECT_EQ(written.dump(), R"({"backgroundGradient":"ff112233,ff445566","button":"ff5b3fc8","exitButton":null,)"
                              R"("homeHelpButtonColor":"80000000","homeCircleProgressIndicator":null})");
    const AppColors back = AppColors::fromJson(written);
    EXPECT_EQ(*back.backgroundGradient, *colors.backgroundGradient);
    EXPECT_EQ(back.button, colors.button);
    EXPECT_EQ(back.homeHelpButtonColor, colors.homeHelpButtonColor);
    EXPECT_FALSE(back.homeCircleProgressIndicator);

    // Text that is not hex fails inside HexColor; a number fails earlier as the wrong JSON type.
    EXPECT_THROW(AppColors::fromJson(parse(R"({"button":"blue"})")), std::invalid_argument);
    EXPECT_THROW(AppColors::fromJson(parse(R"({"button":12})")), json::JsonTypeError);
    // Pieces of the gradient are not trimmed: " #445566" is seven characters, so no opaque alpha.
    const AppColors spaced = AppColors::fromJson(parse(R"({"backgroundGradient":"#112233, #445566"})"));
    EXPECT_EQ(argb(spaced.backgroundGradient->at(1)), 0x00445566u);
}

TEST(ThemeInterpolation, LerpGivesThisAtZeroTheOtherAtOneAndMovesChannelsLinearly)
{
    AppColorsSchema a;
    a.backgroundGradient = {QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFF000000)};
    a.exitButtonColor = QColor::fromRgba(0x00000000);
    AppColorsSchema b;
    b.backgroundGradient = {QColor::fromRgba(0xFFC8C8C8)};
    b.exitButtonColor = QColor::fromRgba(0xFFFF0000);

    // At t=0 the result is this schema unchanged, including its two-colour gradient.
    EXPECT_EQ(a.lerp(b, 0).backgroundGradient, a.backgroundGradient);
    EXPECT_EQ(argb(a.lerp(b, 1).backgroundGradient.at(0)), 0xFFC8C8C8u);
    EXPECT_EQ(argb(a.lerp(b, 1).exitButtonColor), 0xFFFF0000u);
    // Each channel moves linearly. Alpha and red go from 0 to 255, and at 0.5 the value 127.5
    // comes out as 127 (0x7F), while green and blue stay 0.
    EXPECT_EQ(argb(a.lerp(b, 0.5).exitButtonColor), 0x7F7F0000u);
    // The other schema has no second colour: this one's fades out.
    EXPECT_EQ(a.lerp(b, 0.5).backgroundGradient.size(), 2);
    // At t=1 the unmatched second colour has reached alpha 0 while the list keeps both entries.
    EXPECT_EQ(a.lerp(b, 1).backgroundGradient.at(1).alpha(), 0);

    CustomTextTheme small = createCustomTextTheme();
    CustomTextTheme large = small;
    // Only textStyle1 differs, set to size 28 and weight 300, so the blend of that one style can
    // be checked.
    large.textStyle1 = {28, 300};
    EXPECT_EQ(small.lerp(large, 0).textStyle1, small.textStyle1);
    EXPECT_EQ(small.lerp(large, 1).textStyle1, large.textStyle1);
    EXPECT_EQ(small.lerp(large, 0.5).textStyle1.fontWeight, 500);
}

class ThemeFromSettings : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        // Design and view sizes are equal, so scaled sizes match their design values unless a test
        // reconfigures.
        SettingsStoreTest::SetUp();
        open();
        ScreenUtil::configure({360, 690}, {360, 690});
    }
    // Restores language and re-toggles fonts and colours, which are static and outlive the test.
    void TearDown() override
    {
        runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("en")));
        AppFonts::toggleFonts();
        AppColorss::toggleColors();
        SettingsStoreTest::TearDown();
    }
    // Stores raw text under appColorsKey, the key whose value the dark theme schema picks up.
    void storeColors(const char *json)
    {
        runTask(SharedStore::set(QStringLiteral("appColorsKey"), QString::fromLatin1(json)));
    }
};

TEST_F(ThemeFromSettings, WithoutServiceColoursTheDefaultsAndAWhiteCircleIndicator)
{
    // With nothing stored, the defaults include a three-colour gradient and a white circle
    // indicator.
    const AppColorsSchema s = createDarkThemeColorsSchema();
    ASSERT_EQ(s.backgroundGradient.size(), 3);
    EXPECT_EQ(argb(s.backgroundGradient.at(0)), 0xFF23225Eu);
    EXPECT_EQ(argb(s.backgroundGradient.at(2)), 0xFF530D95u);
    EXPECT_EQ(argb(s.homeCircleProgressIndicatorColor), 0xFFFFFFFFu);
    EXPECT_EQ(argb(s.exitButtonColor), 0xFFF44336u);
    EXPECT_EQ(argb(s.inputFillColor), 0x42000000u);
    EXPECT_EQ(argb(s.listDividerColor), 0x8A000000u);
    EXPECT_EQ(s.orchidGradient.size(), 3);
}

TEST_F(ThemeFromSettings, OnlyAButtonColourKeepsTheOtherDefaultsAndTurnsTheCircleIndicatorViolet)
{
    // A stored button colour alone changes the circle indicator away from white while the other
    // colours keep their defaults.
    storeColors(R"({"button":"ff102030"})");
    const AppColorsSchema s = createDarkThemeColorsSchema();
    EXPECT_EQ(argb(s.buttonColor), 0xFF102030u);
    EXPECT_EQ(argb(s.homeCircleProgressIndicatorColor), 0xFFC78BFFu);
    EXPECT_EQ(argb(s.exitButtonColor), 0xFFF44336u);
    EXPECT_EQ(argb(s.homeHelpButtonColor), 0xFFFFC42Du);
    EXPECT_EQ(argb(s.backgroundGradient.at(1)), 0xFF3D2096u);
}

TEST_F(ThemeFromSettings, AShortServiceGradientIsPaddedWithTheDefaultsSoTheThemeStillBuilds)
{
    // A one-colour stored gradient is padded with the defaults at indexes 1 and 2, keeping three
    // colours.
    storeColors(R"({"backgroundGradient":"ff010203"})");
    const AppTheme theme = createDarkTheme(QStringLiteral("nunito_regular"));
    ASSERT_EQ(theme.colors.backgroundGradient.size(), 3);
    EXPECT_EQ(argb(theme.colors.backgroundGradient.at(0)), 0xFF010203u);
    EXPECT_EQ(argb(theme.colors.backgroundGradient.at(1)), 0xFF3D2096u);
    EXPECT_EQ(argb(theme.colors.backgroundGradient.at(2)), 0xFF530D95u);
    // The drawer takes the gradient's middle colour and the palette highlight its last, so both
    // rely on that padding.
    EXPECT_EQ(theme.drawerBackground, theme.colors.backgroundGradient.at(1));
    EXPECT_EQ(theme.palette.color(QPalette::Highlight), theme.colors.backgroundGradient.at(2));
}

TEST_F(ThemeFromSettings, FontsFollowTheWritingDirectionAndSizesDoNot)
{
    // Read before the language change to show that sizes do not depend on it.
    const double before = AppFonts::s15();
    EXPECT_EQ(AppFonts::appFont(), QStringLiteral("nunito_regular"));
    EXPECT_EQ(AppFonts::appFont_sora_regular(), QStringLiteral("sora_regular"));
    runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    // Storing fa alone leaves the family as it was; it changes only at toggleFonts.
    EXPECT_EQ(AppFonts::appFont(), QStringLiteral("nunito_regular")) << "kept until toggled";
    AppFonts::toggleFonts();
    // After toggling with fa stored, every family accessor returns shabnam.
    for (const QString &family :
         {AppFonts::appFont(), AppFonts::appFont2(), AppFonts::appFont_nunito_extra(), AppFonts::appFont_nunito_bold(),
          AppFonts::appFont_nunito_regular(), AppFonts::appFont_sora_regular()})
        EXPECT_EQ(family, QStringLiteral("shabnam"));
    EXPECT_EQ(AppFonts::s15(), before);

    // The shipped files stand behind the family names.
    ASSERT_TRUE(AppFonts::loadFontFiles());
    // Needs the bundled font files to load. Each family name then resolves to a real family, and
    // nunito_extra also carries ExtraBold weight.
    EXPECT_EQ(QFontInfo(AppFonts::font(QStringLiteral("shabnam"), 12)).family(), QStringLiteral("Vazirmatn"));
    EXPECT_EQ(QFontInfo(AppFonts::font(QStringLiteral("nunito_extra"), 12)).family(), QStringLiteral("Nunito"));
    EXPECT_EQ(AppFonts::font(QStringLiteral("nunito_extra"), 12).weight(), QFont::ExtraBold);
    EXPECT_EQ(QFontInfo(AppFonts::font(QStringLiteral("sora_regular"), 12)).family(), QStringLiteral("Sora"));
}

TEST_F(ThemeFromSettings, TextScalesWithTheHeightOfTheView)
{
    // Only the height ratio matters: 14 × 760 / 690 ≈ 15.42, and textStyle8 shows the same 15.42.
    ScreenUtil::configure({360, 690}, {400, 760});
    EXPECT_NEAR(AppFonts::s14(), 14.0 * 760 / 690, 1e-9);
    EXPECT_NEAR(createCustomTextTheme().textStyle8.fontSize, 15.42, 0.01);
    EXPECT_EQ(createCustomTextTheme().textStyle16.fontWeight, 900);
}

TEST_F(ThemeFromSettings, MainAppColourFollowsTheStoredThemeName)
{
    // Toggled first because the colours hold their values until toggled; without a stored appTheme
    // the main colour is the non-dark one.
    AppColorss::toggleColors();
    EXPECT_EQ(argb(AppColorss::mainAppColor), 0xFF5B3FC8u);
    runTask(SharedStore::set(QStringLiteral("appTheme"), QStringLiteral("dark")));
    // Storing "dark" takes effect only after toggling again.
    AppColorss::toggleColors();
    EXPECT_EQ(argb(AppColorss::mainAppColor), 0xFFFFFFFFu);
    EXPECT_EQ(argb(AppColorss::logoutColor), 0xFFED4C5Cu);
}

TEST_F(ThemeFromSettings, ChangeAppThemeStoresTheColoursAndReplacesTheTheme)
{
    int replaced = 0;
    QObject follower;
    QObject::connect(ThemeHolder::notifier(), &ThemeNotifier::replaced, &follower, [&replaced] { ++replaced; });
    // nullopt neither stores anything nor emits replaced.
    SettingsController::changeAppTheme(std::nullopt);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(stored(QStringLiteral("appColorsKey")), QStringLiteral("<absent>"));

    // A given AppColors is stored in its written form, with unset keys as null, and the current
    // theme is replaced exactly once.
    SettingsController::changeAppTheme(AppColors::fromJson(parse(R"({"exitButton":"#00ff00"})")));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(stored(QStringLiteral("appColorsKey")),
              QStringLiteral(R"({"backgroundGradient":null,"button":null,"exitButton":"ff00ff00",)"
                             R"("homeHelpButtonColor":null,"homeCircleProgressIndicator":null})"));
    EXPECT_EQ(argb(ThemeHolder::current().colors.exitButtonColor), 0xFF00FF00u);
}

TEST_F(ThemeFromSettings, ApplyingTheSameThemeAgainDoesNotPolishTheTreeAnew)
{
    QWidget view;
    auto *child = new QLineEdit(&view);
    const AppTheme theme = createDarkTheme(QStringLiteral("nunito_regular"));
    theme.applyTo(&view);
    // Forces the style sheet to apply now, so the font size read next is the themed one.
    child->ensurePolished();
    const double pointSize = child->font().pointSizeF();

    // A style sheet set again polishes every widget below it anew.
    int styleChanges = 0;
    // Installed only after the first application, so it counts just the events the second applyTo
    // causes.
    EventCounter counter(QEvent::StyleChange, &styleChanges);
    child->installEventFilter(&counter);
    // Applying an equal sheet again must raise no StyleChange, so applyTo leaves an identical
    // sheet in place.
    theme.applyTo(&view);
    EXPECT_EQ(styleChanges, 0);
    EXPECT_EQ(view.styleSheet(), theme.styleSheet);

    // A theme for another size changes the sheet: the tree follows it.
    ScreenUtil::configure({360, 690}, {400, 760});
    // A taller view scales sizes up, so the new sheet differs, and applying it re-polishes the
    // child with a larger font.
    const AppTheme larger = createDarkTheme(QStringLiteral("nunito_regular"));
    ASSERT_NE(larger.styleSheet, theme.styleSheet);
    larger.applyTo(&view);
    EXPECT_GT(styleChanges, 0);
    EXPECT_EQ(view.styleSheet(), larger.styleSheet);
    EXPECT_GT(child->font().pointSizeF(), pointSize);
}
