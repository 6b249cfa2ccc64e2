#pragma once

#include "core/json/field_table.h"

#include <QColor>
#include <QList>

#include <optional>

namespace velmorant {

// The colours the account service sends with the dashboard ("appColors").
struct AppColors {
    std::optional<QList<QColor>> backgroundGradient;
    std::optional<QColor> button;
    std::optional<QColor> exitButton;
    std::optional<QColor> homeHelpButtonColor;
    std::optional<QColor> homeCircleProgressIndicator;

    // A colour text that is not hexadecimal throws std::invalid_argument; a
    // present value that is not a text throws json::JsonTypeError.
    static AppColors fromJson(const json::Json &object);
    // All five keys in order, absent fields as null, colours as eight-digit texts.
    json::Json toJson() const;

    // The colours of a fresh install, put back by a sign-out and a cleared cache.
    static AppColors defaults();
};

} // namespace velmorant
