#include "screen_util.h"

#include <algorithm>

namespace velmorant {

namespace {

QSizeF g_design{360, 690};
QSizeF g_view{360, 690};

} // namespace

void ScreenUtil::configure(QSizeF designSize, QSizeF viewSize)
{
    g_design = designSize;
    g_view = viewSize;
}

QSizeF ScreenUtil::designSize()
{
    return g_design;
}

QSizeF ScreenUtil::viewSize()
{
    return g_view;
}

double ScreenUtil::heightRatio()
{
    return g_design.height() > 0 && g_view.height() > 0 ? g_view.height() / g_design.height() : 1.0;
}

double ScreenUtil::widthRatio()
{
    return g_design.width() > 0 && g_view.width() > 0 ? g_view.width() / g_design.width() : 1.0;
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

double ScreenUtil::r(double radius)
{
    return radius * std::min(widthRatio(), heightRatio());
}

} // namespace velmorant
