/*
 * Counts and cuts text by grapheme clusters, using QTextBoundaryFinder.
 */
#include "core/utils/text_cut.h"

#include <QTextBoundaryFinder>

namespace velmorant {

QString cutAtCharacterBoundary(const QString &text, qsizetype maxCharacters)
{
    if (maxCharacters <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary past the start ends one grapheme. "abc" with a limit of 2 gives "ab"; shorter
    // text comes back whole.
    while (finder.toNextBoundary() >= 0) {
        if (++count == maxCharacters)
            return text.left(finder.position());
    }
    return text;
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace velmorant
