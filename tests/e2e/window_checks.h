// What the program's window shows, read from its picture: the colours and
// places of each screen at the window's fixed size.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdlib>

namespace velmorant::testing {

inline const QSize kWindowSize(400, 760);

inline bool near(QRgb pixel, QRgb wanted, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(wanted)) <= tolerance && std::abs(qGreen(pixel) - qGreen(wanted)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(wanted)) <= tolerance;
}

// Whether some pixel of the area has the colour.
inline bool shows(const QImage &image, QRect area, QRgb colour, int tolerance = 12)
{
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour, tolerance))
                return true;
    return false;
}

// Whether most of the area (nine points spread over it) has the colour.
inline bool covered(const QImage &image, QRect area, QRgb colour, int tolerance = 14)
{
    int hits = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QPoint at(area.left() + area.width() * (2 * i + 1) / 6, area.top() + area.height() * (2 * j + 1) / 6);
            hits += image.rect().contains(at) && near(image.pixel(at), colour, tolerance) ? 1 : 0;
        }
    return hits >= 7;
}

inline const QRgb kWhite = qRgb(255, 255, 255);
inline const QRgb kCard = qRgb(18, 18, 18);
inline const QRgb kSheet = qRgb(61, 32, 150);
inline const QRgb kPink = qRgb(253, 191, 200);     // a dialog's positive button
inline const QRgb kLavender = qRgb(175, 162, 201); // the sign-in button
inline const QRgb kGreen = qRgb(76, 175, 80);      // the connected button
inline const QRgb kIdle = qRgb(102, 74, 171);      // the button while not connected
inline const QRgb kErrorToast = qRgb(149, 13, 23);  // an error message's background

// What each screen shows, in window coordinates (the window's size is fixed).
// The connect button's inside, left of its icon (its centre is 10 px higher in Persian).
inline const QRect kButtonInside(140, 466, 30, 30);
inline bool passwordDialog(const QImage &w)
{
    return covered(w, {50, 262, 300, 12}, kWhite) && covered(w, {150, 340, 180, 40}, qRgb(189, 189, 189));
}
inline bool libraryQuestion(const QImage &w)
{
    return covered(w, {64, 456, 30, 18}, kPink, 20);
}
inline bool signIn(const QImage &w)
{
    return !libraryQuestion(w) && covered(w, {30, 482, 90, 26}, kLavender, 16);
}
inline bool homeIdle(const QImage &w)
{
    return covered(w, kButtonInside, kIdle, 16) && shows(w, {185, 420, 30, 40}, kWhite);
}
inline bool homeConnected(const QImage &w)
{
    return !libraryQuestion(w) && covered(w, kButtonInside, kGreen, 16);
}
inline bool drawerOpen(const QImage &w)
{
    return covered(w, {300, 120, 60, 40}, kCard) && !shows(w, {20, 60, 240, 60}, kCard, 2);
}
inline bool settings(const QImage &w)
{
    return covered(w, {30, 520, 340, 70}, kCard) && !covered(w, {30, 620, 340, 100}, kCard);
}
inline bool bottomSheet(const QImage &w, QRect empty)
{
    return covered(w, empty, kSheet, 6);
}
inline bool protocols(const QImage &w)
{
    return covered(w, {240, 345, 100, 40}, kCard) && !covered(w, {30, 400, 340, 40}, kCard)
           && !covered(w, {30, 262, 340, 8}, kCard);
}
inline bool servers(const QImage &w)
{
    return covered(w, {30, 140, 340, 20}, kCard) && shows(w, {28, 224, 20, 20}, qRgb(46, 204, 113), 20);
}
inline bool signOutQuestion(const QImage &w)
{
    return covered(w, {212, 418, 40, 24}, qRgb(249, 182, 191), 20);
}

} // namespace velmorant::testing
