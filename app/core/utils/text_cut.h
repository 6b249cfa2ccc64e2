// Cuts of user-visible text that never split a character.
#pragma once

#include <QString>

namespace velmorant {

// The first `maxCharacters` user-visible characters of the text, cut where a
// character ends (never inside a surrogate pair or a combined emoji).
QString cutAtCharacterBoundary(const QString &text, qsizetype maxCharacters);
qsizetype characterCount(const QString &text);

} // namespace velmorant
