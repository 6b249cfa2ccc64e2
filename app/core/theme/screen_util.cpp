/*
 * Keeps one process-wide pair of design and view sizes and scales lengths by their ratio; until
 * configure runs both are 360 by 690, so every ratio is 1.
 */
#include "screen_util.h"

#include <algorithm>

namespace velmorant {

namespace {

QSizeF g_designSize{360, 690};
QSizeF g_viewSize{360, 690};

} // namespace

void ScreenUtil::configure(QSizeF designSize, QSizeF viewSize)
{
    g_designSize = designSize;
    g_viewSize = viewSize;
}

QSizeF ScreenUtil::designSize()
{
    return g_designSize;
}

QSizeF ScreenUtil::viewSize()
{
    return g_viewSize;
}

// A non-positive height on either side gives ratio 1 instead of a division by zero or a negative
// scale.
double ScreenUtil::heightRatio()
{
    return g_designSize.height() > 0 && g_viewSize.height() > 0 ? g_viewSize.height() / g_designSize.height() : 1.0;
}

double ScreenUtil::widthRatio()
{
    return g_designSize.width() > 0 && g_viewSize.width() > 0 ? g_viewSize.width() / g_designSize.width() : 1.0;
}

double ScreenUtil::sp(double size)
{
    return size * heightRatio();
}

double ScreenUtil::w(double length)
{
    return length * widthRatio();
}

double ScreenUtil::h(double length)
{
    return length * heightRatio();
}

// With design 360x690 and view 720x690, w(10) is 20 but r(10) stays 10.
double ScreenUtil::r(double radius)
{
    return radius * std::min(widthRatio(), heightRatio());
}

} // namespace velmorant
