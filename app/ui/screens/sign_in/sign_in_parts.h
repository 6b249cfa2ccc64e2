// Pieces the sign-in and QR pages share.
#pragma once

#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace velmorant {

// A plain-text label in the pages' font family, centred and wrapped.
QLabel *signInText(QWidget *parent, const char *objectName);
// Sets the label's text and font (size in design units, bold from 600 up) and
// white colour.
void styleSignInText(QLabel *label, const QString &text, double size, int weight = 400);

// The tappable box at the bottom centre, 120 by 50 units: a picture over a
// caption. `caption` receives the caption label.
QWidget *pictureBox(const QString &asset, QLabel *&caption, std::function<void()> onTap, QWidget *parent);

// The font family of the sign-in pages.
QString signInFontFamily();

} // namespace velmorant
