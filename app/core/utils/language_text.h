// Texts the service sends as maps from a language code to a text.
#pragma once

#include "core/json/field_table.h"

#include <QMap>
#include <QString>

#include <optional>

namespace velmorant {

// The text entries of a language-code map; other values are passed over.
QMap<QString, QString> textMap(const json::Json &translations);

// The entry for the stored language, else its "en" entry; none without a map
// or without either entry.
std::optional<QString> translatedText(const std::optional<json::Json> &translations);

} // namespace velmorant
