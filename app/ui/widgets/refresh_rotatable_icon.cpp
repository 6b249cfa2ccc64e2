/*
 * Draws a refresh icon rotated by a looping QVariantAnimation that goes from 0 to 360 degrees in
 * kTurnMs. followState starts that animation only while the loading flag is set and the widget is
 * visible. setLoading and showEvent call followState, and hideEvent stops the animation. Each new
 * animation value causes a repaint, and painting rotates the pixmap about the centre of a square
 * as high as the widget. A left-button release inside a tappable icon asks the registered
 * MainController for a forced fetch without navigation, run as a detached task.
 */
#include "ui/widgets/refresh_rotatable_icon.h"

#include "core/dependency_container.h"
#include "core/theme/screen_util.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "logic/main_controller.h"
#include "ui/widgets/control_support.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace velmorant {

RefreshRotatableIcon::RefreshRotatableIcon(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    // The width is the icon's side plus padding on both sides, and the height is the side alone; a
    // side of 25 and a padding of 5 give 35x25.
    const int pad = m_options.padding.value_or(static_cast<int>(std::lround(ScreenUtil::w(5))));
    const int icon = static_cast<int>(std::lround(ScreenUtil::r(25)));
    setFixedSize(icon + 2 * pad, icon);
    if (m_options.tappable)
        setCursor(Qt::PointingHandCursor);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(kTurnMs);
    // A loop count of -1 repeats until stop() is called.
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void RefreshRotatableIcon::setLoading(bool loading)
{
    if (loading == m_options.loading)
        return; // asked again with every rebuild of its screen
    m_options.loading = loading;
    followState();
    update();
}

double RefreshRotatableIcon::angle() const
{
    // A stopped icon rests upright instead of at its last frame.
    return turning() ? m_turn.currentValue().toDouble() : 0.0;
}

void RefreshRotatableIcon::followState()
{
    // No timer and no repaint for a hidden or idle icon.
    const bool run = m_options.loading && isVisible();
    // Checking turning() avoids restarting a running animation, which would make it jump back to
    // 0.
    if (run && !turning())
        m_turn.start();
    else if (!run && turning())
        m_turn.stop();
}

void RefreshRotatableIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A loading icon that is shown again resumes turning from 0.
    followState();
}

void RefreshRotatableIcon::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void RefreshRotatableIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = height();
    // The square is centred horizontally: in a 35x25 widget it starts at x = 5.
    const QRectF icon((width() - side) / 2.0, 0, side, side);
    // Translating to the centre, rotating and translating back turns the pixmap about its own
    // middle instead of the widget's corner.
    painter.translate(icon.center());
    painter.rotate(angle());
    painter.translate(-icon.center());
    painter.drawPixmap(icon.toRect(), assetPixmap(QStringLiteral("assets/images/ic_refresh_rounded.svg"),
                                                  QSize(side, side), m_options.color));
}

void RefreshRotatableIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the widget counts as a cancelled press and goes to the base class.
    if (!m_options.tappable || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    // Without a registered controller, the click is swallowed and nothing is fetched.
    if (!DependencyContainer::isRegistered<MainController>())
        return;
    FetchDataOptions options;
    options.forceFetch = true;
    options.refreshServers = true;
    options.reconnectIfPossible = true;
    options.showToast = true;
    options.navigate = false;
    // It reports through the controller.
    startDetached(logUi(), DependencyContainer::find<MainController>().fetchData(options), QStringLiteral("refresh"));
}

} // namespace velmorant
