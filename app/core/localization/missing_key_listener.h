// A look-out for translation keys that the current language's table lacks
// (the gallery's check of the shipped tables).
#pragma once

#include <QString>

#include <functional>

namespace velmorant {

// Told of every such key `Localization::tr` is asked for; none by default.
void setMissingKeyListener(std::function<void(const QString &key)> listener);

} // namespace velmorant
