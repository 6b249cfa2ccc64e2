// What the gallery checks on each picture besides saving it: a picture that
// shows something, text drawn without missing-glyph boxes, text that fits the
// box it was given, controls that do not cover one another, themed scroll
// bars shown only when there is something to scroll, the theme's fonts, texts
// that stand out from what is behind them and are not shrunk too far, menus
// in the theme's look, and one digit system in a picture.
// The program's own widgets are known by class name and property, so that
// the checks also run inside the built program (tests/e2e/layout_probe.cpp).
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

// Other text that does not show whole: a push button's label wider than its
// room, a field's hint wider than the field (drawn with an ellipsis), tabs
// that need scroll arrows or lie past the bar's edge.
QStringList cutControlTexts(QWidget *root);

// Visible widgets under `root` whose layout needs more width than they have
// (the window's width is fixed): the innermost of each such chain, with the
// width it needs.
QStringList tooNarrow(QWidget *root);

// Pairs of visible controls (texts, buttons, fields, tappable surfaces) that
// cover each other. Controls under a dialog, sheet, drawer or popup (not on
// top at their centre) and the layers themselves are not compared.
QStringList overlappingControls(QWidget *root);

// Visible scroll bars drawn by the platform style (arrow buttons, wider than
// the theme's thin bar) or shown while there is nothing to scroll.
QStringList unstyledScrollBars(QWidget *root);

// Visible text controls whose font resolves to a family outside the theme's
// shipped ones (a style sheet or a layer that dropped the theme's font).
QStringList fontsOutsideTheme(QWidget *root);

// Labels and field hints whose colour reads below 3:1 against what the
// picture shows behind them, and hints drawn in the typed text's colour.
// `picture` is `root` as drawn (root->grab()).
QStringList lowContrastTexts(QWidget *root, const QImage &picture);

// Texts drawn smaller to fit their room (a "fittedFont" beside the style's
// font: "styleFont", else the widget's own) below 11 px or below 75 % of the
// style's size.
QStringList shrunkTexts(QWidget *root);

// Menus that are not the theme's: the platform's (QMenu) or a menu layer
// drawn in a light panel on the dark theme.
QStringList stockMenus(QWidget *root, const QImage &picture);

// The visible texts' digits when they come from more than one system (0-9,
// Arabic-Indic, Persian) in one picture. Typed text and texts marked
// "verbatim" (shown as the user or the service gave them) do not count.
QStringList mixedDigits(QWidget *root);

// Everything above except the glyph check, in one list.
QStringList layoutFaults(QWidget *root);

} // namespace velmorant::gallery
