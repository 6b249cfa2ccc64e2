#pragma once

#include <array>

namespace velmorant {

// A text style with only a size and a weight; colour and family come from where it is used.
struct TextStyle {
    double fontSize = 14;
    int fontWeight = 400; // 100..900

    static TextStyle lerp(const TextStyle &a, const TextStyle &b, double t);
    bool operator==(const TextStyle &) const = default;
};

// The text extension of the theme: nineteen styles at scaled sizes.
struct CustomTextTheme {
    TextStyle textStyle1, textStyle2, textStyle3, textStyle4, textStyle5, textStyle6, textStyle7, textStyle8,
        textStyle9, textStyle10, textStyle11, textStyle12, textStyle13, textStyle14, textStyle15, textStyle16,
        textStyle17, textStyle18, textStyle19;

    CustomTextTheme lerp(const CustomTextTheme &other, double t) const;
};

CustomTextTheme createCustomTextTheme();

} // namespace velmorant
