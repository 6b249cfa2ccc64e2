/*
 * Converts the service's colour record between JSON and AppColors, and supplies the fresh-install
 * colours. Reading goes through textAt, which treats a missing key and a null value alike as
 * unset, and colorAt, which parses a present text as a hex colour; the gradient arrives as one
 * comma-separated text. Writing turns each colour back into text with the shared extensions and
 * stores null for unset fields.
 */
#include "app_colors.h"

#include "core/theme/hex_color.h"
#include "core/utils/extensions.h"

namespace velmorant {

namespace {

// A missing key and a null value both give nullopt; any other value goes to the QString reader.
std::optional<QString> textAt(const json::Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return json::JsonValue<QString>::read(*found);
}

std::optional<QColor> colorAt(const json::Json &object, const char *key)
{
    const auto text = textAt(object, key);
    if (!text)
        return std::nullopt;
    return HexColor(*text).color();
}

json::Json textOrNull(const std::optional<QString> &text)
{
    return text ? json::Json(text->toStdString()) : json::Json(nullptr);
}

} // namespace

AppColors AppColors::fromJson(const json::Json &object)
{
    if (!object.is_object())
        json::throwTypeError("object", object);
    AppColors colors;
    // Example: "#23225E,#3D2096" gives a two-colour gradient; a missing or null key leaves the
    // gradient unset.
    if (const auto gradient = textAt(object, "backgroundGradient")) {
        QList<QColor> list;
        // Pieces are not trimmed: " #fff" is not a colour.
        for (const QString &piece : gradient->split(QLatin1Char(',')))
            list << HexColor(piece).color();
        colors.backgroundGradient = list;
    }
    // Each single colour is set independently, so one missing key does not affect the others.
    colors.button = colorAt(object, "button");
    colors.exitButton = colorAt(object, "exitButton");
    colors.homeHelpButtonColor = colorAt(object, "homeHelpButtonColor");
    colors.homeCircleProgressIndicator = colorAt(object, "homeCircleProgressIndicator");
    return colors;
}

json::Json AppColors::toJson() const
{
    json::Json object = json::Json::object();
    object["backgroundGradient"] = textOrNull(ListExts::listToCommoString(backgroundGradient));
    object["button"] = textOrNull(ColorExts::colorToHexString(button));
    object["exitButton"] = textOrNull(ColorExts::colorToHexString(exitButton));
    object["homeHelpButtonColor"] = textOrNull(ColorExts::colorToHexString(homeHelpButtonColor));
    object["homeCircleProgressIndicator"] = textOrNull(ColorExts::colorToHexString(homeCircleProgressIndicator));
    return object;
}

AppColors AppColors::defaults()
{
    AppColors colors;
    // Matches AppColorsSchema::defaultBackgroundGradient and the schema's violet progress colour
    // used when service colours are stored.
    colors.backgroundGradient =
        QList<QColor>{QColor(0x23, 0x22, 0x5E), QColor(0x3D, 0x20, 0x96), QColor(0x53, 0x0D, 0x95)};
    colors.button = QColor(Qt::white);
    colors.exitButton = QColor(0xF4, 0x43, 0x36); // the standard red
    colors.homeHelpButtonColor = QColor(0xFF, 0xC4, 0x2D);
    colors.homeCircleProgressIndicator = QColor(0xC7, 0x8B, 0xFF);
    return colors;
}

} // namespace velmorant
