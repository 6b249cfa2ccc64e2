/*
 * Builds the dark theme's colour schema and interpolates between two schemas.
 * createDarkThemeColorsSchema starts from fixed ARGB constants and, when SharedStore holds service
 * colours, overrides the background gradient and four single colours with them; having a stored
 * record also switches the progress indicator default from white to violet. lerp blends each
 * gradient index by index and each of the nineteen colours channel by channel, truncating each
 * channel. A background gradient shorter than three entries is padded from the defaults because
 * readers index entries 0 to 2.
 */
#include "app_colors_schema.h"

#include "core/theme/app_colors.h"
#include "data/datastores/local/shared_store.h"

#include <algorithm>
#include <cmath>

namespace velmorant {

namespace {

// Takes a 0xAARRGGBB value with alpha in the top byte; 0x42000000 is black with alpha 0x42.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// Example: a = 0, b = 255, t = 0.5 gives 127.5, truncated to 127; a t outside 0..1 is not
// rejected, its result is clamped to 0..255.
int lerpChannel(int a, int b, double t)
{
    // Truncated, as the platform's colour interpolation does.
    return std::clamp(static_cast<int>(a + (b - a) * t), 0, 255);
}

// The theme reads entries 0 to 2; a shorter service gradient keeps the defaults there.
QList<QColor> padded(QList<QColor> gradient)
{
    const QList<QColor> defaults = AppColorsSchema::defaultBackgroundGradient();
    // Example: a one-colour service gradient gets the second and third default colours appended;
    // three or more colours pass through unchanged.
    while (gradient.size() < defaults.size())
        gradient << defaults.at(gradient.size());
    return gradient;
}

} // namespace

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

QList<QColor> lerpGradient(const QList<QColor> &a, const QList<QColor> &b, double t)
{
    QList<QColor> result;
    // The result has a's length: b's extra entries are dropped, and a's extra entries keep their
    // colour while alpha scales by 1 - t, e.g. alpha 255 at t = 0.4 becomes 153.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i < b.size()) {
            result << lerpColor(a.at(i), b.at(i), t);
        } else {
            QColor faded = a.at(i);
            faded.setAlpha(std::clamp(static_cast<int>(faded.alpha() * (1.0 - t)), 0, 255));
            result << faded;
        }
    }
    return result;
}

QList<QColor> AppColorsSchema::defaultBackgroundGradient()
{
    return {argb(0xFF23225E), argb(0xFF3D2096), argb(0xFF530D95)};
}

AppColorsSchema AppColorsSchema::lerp(const AppColorsSchema &other, double t) const
{
    AppColorsSchema r;
    r.backgroundGradient = lerpGradient(backgroundGradient, other.backgroundGradient, t);
    r.blueGradient = lerpGradient(blueGradient, other.blueGradient, t);
    r.greenGradient = lerpGradient(greenGradient, other.greenGradient, t);
    r.warningGradient = lerpGradient(warningGradient, other.warningGradient, t);
    r.goodGradient = lerpGradient(goodGradient, other.goodGradient, t);
    r.dangerGradient = lerpGradient(dangerGradient, other.dangerGradient, t);
    r.violetGradient = lerpGradient(violetGradient, other.violetGradient, t);
    r.orchidGradient = lerpGradient(orchidGradient, other.orchidGradient, t);
    // Member pointers let one lambda blend every single colour; a colour left out of this list
    // stays a default QColor in r.
    const auto colour = [&](QColor AppColorsSchema::*field) { r.*field = lerpColor(this->*field, other.*field, t); };
    for (QColor AppColorsSchema::*field :
         {&AppColorsSchema::inputFillColor, &AppColorsSchema::surfaceColor, &AppColorsSchema::purpleColor,
          &AppColorsSchema::onSurfaceColor, &AppColorsSchema::deepPurpleColor, &AppColorsSchema::mutedColor,
          &AppColorsSchema::skyBlueColor, &AppColorsSchema::lightGreyColor, &AppColorsSchema::blueColor,
          &AppColorsSchema::dividerColor, &AppColorsSchema::onBackgroundColor, &AppColorsSchema::faintColor,
          &AppColorsSchema::translucentWhiteColor, &AppColorsSchema::listDividerColor, &AppColorsSchema::shieldColor,
          &AppColorsSchema::buttonColor, &AppColorsSchema::exitButtonColor,
          &AppColorsSchema::homeCircleProgressIndicatorColor, &AppColorsSchema::homeHelpButtonColor})
        colour(field);
    return r;
}

AppColorsSchema createDarkThemeColorsSchema()
{
    // An absent record keeps every constant below, including a white progress indicator.
    const std::optional<AppColors> stored = SharedStore::getAppColors();

    AppColorsSchema s;
    s.backgroundGradient = AppColorsSchema::defaultBackgroundGradient();
    s.blueGradient = {argb(0xFF0094FF), argb(0xFF00AFAF)};
    s.greenGradient = {argb(0xFF70AC33), argb(0xFF3CA55C)};
    s.warningGradient = {argb(0xFFF8733A), argb(0xFFFFC500)};
    s.goodGradient = {argb(0xFF3CA55C), argb(0xFF70AC33)};
    s.dangerGradient = {argb(0xFFF42A26), argb(0xFFF37F7E)};
    s.violetGradient = {argb(0xFF7300FE), argb(0xFFD200FE)};
    s.orchidGradient = {argb(0xFFBB6BD9), argb(0xFFBB6BD9), argb(0xFFBB6BD9)};
    s.inputFillColor = argb(0x42000000);
    s.surfaceColor = argb(0xFFFFFFFF);
    s.purpleColor = argb(0xFF7F27EC);
    s.onSurfaceColor = argb(0xFF000000);
    s.deepPurpleColor = argb(0xFF421C96);
    s.mutedColor = argb(0x99FFFFFF);
    s.skyBlueColor = argb(0xFF009CEA);
    s.lightGreyColor = argb(0xFFD9D9D9);
    s.blueColor = argb(0xFF2D6FF1);
    s.dividerColor = argb(0xFF323D6B);
    s.onBackgroundColor = argb(0xFFFFFFFF);
    s.faintColor = argb(0x62FFFFFF);
    s.translucentWhiteColor = argb(0x8CFFFFFF);
    s.listDividerColor = argb(0x8A000000);
    s.shieldColor = argb(0xFFBE6CD3);
    s.buttonColor = argb(0xFFFFFFFF);
    s.exitButtonColor = argb(0xFFF44336);
    s.homeCircleProgressIndicatorColor = argb(stored ? 0xFFC78BFF : 0xFFFFFFFF);
    s.homeHelpButtonColor = argb(0xFFFFC42D);

    // Only the five service fields override; each unset one keeps the constant set above.
    if (stored) {
        if (stored->backgroundGradient)
            s.backgroundGradient = padded(*stored->backgroundGradient);
        s.buttonColor = stored->button.value_or(s.buttonColor);
        s.exitButtonColor = stored->exitButton.value_or(s.exitButtonColor);
        s.homeCircleProgressIndicatorColor =
            stored->homeCircleProgressIndicator.value_or(s.homeCircleProgressIndicatorColor);
        s.homeHelpButtonColor = stored->homeHelpButtonColor.value_or(s.homeHelpButtonColor);
    }
    return s;
}

} // namespace velmorant
