#pragma once

#include <QString>

namespace velmorant {

// The flag text of a two-letter code: each letter A-Z (after upper-casing) becomes
// its regional indicator symbol; any other character stays as it is.
QString getFlagByCountryCode(const QString &code);

} // namespace velmorant
