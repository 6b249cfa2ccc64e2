/*
 * Builds the nineteen text styles from a design table and interpolates between two text themes.
 * kStyles and kDesign are parallel arrays in member declaration order, so a style added to the
 * struct needs an entry in both at the same index. Sizes are scaled through ScreenUtil::sp when
 * the theme is created.
 */
#include "custom_text_theme.h"

#include "core/theme/screen_util.h"

#include <algorithm>
#include <cmath>

namespace velmorant {

namespace {

using StyleMember = TextStyle CustomTextTheme::*;
constexpr StyleMember kStyles[] = {
    &CustomTextTheme::textStyle1,  &CustomTextTheme::textStyle2,  &CustomTextTheme::textStyle3,
    &CustomTextTheme::textStyle4,  &CustomTextTheme::textStyle5,  &CustomTextTheme::textStyle6,
    &CustomTextTheme::textStyle7,  &CustomTextTheme::textStyle8,  &CustomTextTheme::textStyle9,
    &CustomTextTheme::textStyle10, &CustomTextTheme::textStyle11, &CustomTextTheme::textStyle12,
    &CustomTextTheme::textStyle13, &CustomTextTheme::textStyle14, &CustomTextTheme::textStyle15,
    &CustomTextTheme::textStyle16, &CustomTextTheme::textStyle17, &CustomTextTheme::textStyle18,
    &CustomTextTheme::textStyle19,
};

// Design size and weight of each style, in declaration order.
constexpr std::array<std::pair<double, int>, 19> kDesign = {{
    {18, 700}, {15, 500}, {25, 600}, {16, 700}, {16, 400}, {14, 700}, {15, 700}, {14, 400}, {12, 300}, {11, 900},
    {11, 700}, {9, 700},  {15, 500}, {14, 800}, {16, 700}, {10, 900}, {17, 400}, {15, 400}, {12, 600},
}};

} // namespace

// Example: weights 400 and 700 at t = 0.5 give 5.5 steps, rounded to 6, so 600; results stay
// within 100..900. The size is blended linearly without rounding.
TextStyle TextStyle::lerp(const TextStyle &a, const TextStyle &b, double t)
{
    // Weights move in steps of 100, as the platform's weight interpolation does.
    const double step = (a.fontWeight / 100.0) + ((b.fontWeight - a.fontWeight) / 100.0) * t;
    return {a.fontSize + (b.fontSize - a.fontSize) * t, std::clamp(static_cast<int>(std::lround(step)) * 100, 100, 900)};
}

CustomTextTheme CustomTextTheme::lerp(const CustomTextTheme &other, double t) const
{
    CustomTextTheme result;
    // Every style goes through the same blend, so both themes must come from createCustomTextTheme
    // or equivalent values.
    for (StyleMember field : kStyles)
        result.*field = TextStyle::lerp(this->*field, other.*field, t);
    return result;
}

CustomTextTheme createCustomTextTheme()
{
    CustomTextTheme theme;
    // kDesign[i] fills the member at kStyles[i]; for example textStyle3 gets sp(25) at weight 600.
    for (std::size_t i = 0; i < kDesign.size(); ++i)
        theme.*kStyles[i] = {ScreenUtil::sp(kDesign[i].first), kDesign[i].second};
    return theme;
}

} // namespace velmorant
