#pragma once

#include <QSizeF>

namespace velmorant {

// The sizing layer: lengths scale with the view's size over the design size;
// text scales like heights (view height / design height), not like widths.
class ScreenUtil {
public:
    static void configure(QSizeF designSize, QSizeF viewSize);
    static QSizeF designSize();
    static QSizeF viewSize();

    static double sp(double size); // a text size
    static double w(double length);
    static double h(double length);
    static double r(double radius); // the smaller of the two ratios

private:
    static double heightRatio();
    static double widthRatio();
};

} // namespace velmorant
