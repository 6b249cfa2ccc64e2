// What the gallery checks on each picture besides saving it: a picture that
// shows something, text drawn without missing-glyph boxes, and labels whose
// text fits the box it was given.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace velmorant::gallery {

// True when the picture has the window's size and more than a handful of colours.
bool showsSomething(const QImage &image, QSize expected);

// The visible texts under `root` (labels, buttons, fields, tabs) that the
// chosen fonts and their fallbacks cannot draw, each with the characters
// that have no glyph.
QStringList textsWithMissingGlyphs(QWidget *root);

// Visible labels under `root` whose text is wider (one line) or taller
// (wrapped) than the label: text cut without an ellipsis.
QStringList clippedLabels(QWidget *root);

// Visible widgets under `root` whose layout needs more width than they have
// (the window's width is fixed): the innermost of each such chain, with the
// width it needs.
QStringList tooNarrow(QWidget *root);

} // namespace velmorant::gallery
