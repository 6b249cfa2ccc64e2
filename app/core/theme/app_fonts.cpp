/*
 * Chooses font family names by interface direction, exposes scaled design sizes and turns a family
 * name into a QFont. The six names live in one lazily filled cache: the first read fills it
 * through toggleFonts, and a later toggleFonts call replaces it, so a language change shows only
 * after that call. font() maps a name through kFaces to the real family and its implied weight;
 * loadFontFiles registers the shipped files once and remembers the outcome.
 */
#include "app_fonts.h"

#include "core/theme/screen_util.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/desktop_utils.h"

#include <QFontDatabase>

#include <optional>

namespace velmorant {

namespace {

struct Families {
    QString appFont, appFont2, nunitoExtra, nunitoBold, nunitoRegular, soraRegular;
};

// Empty until toggleFonts runs; every family accessor reads this one value.
std::optional<Families> &families()
{
    static std::optional<Families> value;
    return value;
}

const Families &current()
{
    // Fills the cache on first read, so accessors work before any explicit toggleFonts call.
    if (!families())
        AppFonts::toggleFonts();
    return *families();
}

// The shipped files behind each family name, and the weight a family name implies.
struct FontFace {
    const char *name;
    const char *family;
    int weight;
};
// Names here must match the names toggleFonts picks, or font() falls back to the default family.
constexpr FontFace kFaces[] = {
    {"shabnam", "Vazirmatn", 400},   {"nunito_regular", "Nunito", 400}, {"nunito_bold", "Nunito", 700},
    {"nunito_extra", "Nunito", 800}, {"sora_regular", "Sora", 400},
};
constexpr const char *kFontFiles[] = {"Vazirmatn-Regular.ttf", "Vazirmatn-Bold.ttf",      "Nunito_400Regular.ttf",
                                      "Nunito_700Bold.ttf",    "Nunito_800ExtraBold.ttf", "Sora_400Regular.ttf"};

} // namespace

void AppFonts::toggleFonts()
{
    const bool rtl = isLanguageRTL();
    // Right-to-left maps every slot to "shabnam"; otherwise each slot keeps its Latin name, e.g.
    // appFont2 becomes "nunito_regular".
    const auto pick = [rtl](const char *latin) { return rtl ? QStringLiteral("shabnam") : QString::fromLatin1(latin); };
    families() = Families{pick("nunito_regular"), pick("nunito_regular"), pick("nunito_extra"),
                          pick("nunito_bold"),    pick("nunito_regular"), pick("sora_regular")};
}

QString AppFonts::appFont()
{
    return current().appFont;
}
QString AppFonts::appFont2()
{
    return current().appFont2;
}
QString AppFonts::appFont_nunito_extra()
{
    return current().nunitoExtra;
}
QString AppFonts::appFont_nunito_bold()
{
    return current().nunitoBold;
}
QString AppFonts::appFont_nunito_regular()
{
    return current().nunitoRegular;
}
QString AppFonts::appFont_sora_regular()
{
    return current().soraRegular;
}

double AppFonts::s8()
{
    return ScreenUtil::sp(8);
}
double AppFonts::s9()
{
    return ScreenUtil::sp(9);
}
double AppFonts::s10()
{
    return ScreenUtil::sp(10);
}
double AppFonts::s11()
{
    return ScreenUtil::sp(11);
}
double AppFonts::s12()
{
    return ScreenUtil::sp(12);
}
double AppFonts::s13()
{
    return ScreenUtil::sp(13);
}
double AppFonts::s14()
{
    return ScreenUtil::sp(14);
}
double AppFonts::s15()
{
    return ScreenUtil::sp(15);
}
double AppFonts::s16()
{
    return ScreenUtil::sp(16);
}
double AppFonts::s17()
{
    return ScreenUtil::sp(17);
}
double AppFonts::s18()
{
    return ScreenUtil::sp(18);
}
double AppFonts::s20()
{
    return ScreenUtil::sp(20);
}
double AppFonts::s22()
{
    return ScreenUtil::sp(22);
}
double AppFonts::s23()
{
    return ScreenUtil::sp(23);
}
double AppFonts::s25()
{
    return ScreenUtil::sp(25);
}

bool AppFonts::loadFontFiles()
{
    // The first outcome is cached, so a failed load is not retried in later calls.
    static std::optional<bool> loaded;
    if (loaded)
        return *loaded;
    bool all = true;
    for (const char *file : kFontFiles) {
        const QString path = AssetBundle::path(QStringLiteral("assets/fonts/") + QLatin1String(file));
        // addApplicationFont returns a negative id on failure; it is called before the && so every
        // file is still tried after one fails.
        all = QFontDatabase::addApplicationFont(path) >= 0 && all;
    }
    loaded = all;
    return all;
}

QFont AppFonts::font(const QString &family, double pointSize, int weight)
{
    QFont font;
    // Example: font("nunito_bold", 12) finds Nunito at 700 and, since the default 400 was passed,
    // gets weight 700; font("nunito_bold", 12, 500) keeps 500. An unknown name leaves the default
    // family and weight 400.
    int impliedWeight = 400;
    for (const FontFace &face : kFaces) {
        if (family == QLatin1String(face.name)) {
            font.setFamilies({QString::fromLatin1(face.family)});
            impliedWeight = face.weight;
        }
    }
    font.setPointSizeF(pointSize);
    font.setWeight(static_cast<QFont::Weight>(weight == 400 ? impliedWeight : weight));
    return font;
}

} // namespace velmorant
