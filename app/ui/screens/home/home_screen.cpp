/*
 * Builds the home screen: a control panel across the top, a background picture below it, the round
 * connect button and, unless the plan has expired, the plan card at the bottom, all placed by hand
 * inside the scaffold's body. Each view update refreshes every part, then place() measures the
 * panel, the card and the button's lines and gives the button the room between them. The connect
 * button shows either the state and running time or, after expiry, a notice with renew and refresh
 * controls; its circle repaints only when its look changes, and a looping ripple runs while
 * connecting. After each build a queued step checks for an app update once and later shows the
 * in-app notices.
 */
#include "ui/screens/home/home_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/notification_controller.h"
#include "ui/screens/home/account_plan_information.h"
#include "ui/screens/home/navigation_drawer.h"
#include "ui/screens/home/notification_button.h"
#include "ui/screens/home/vpn_control_panel.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/refresh_rotatable_icon.h"
#include "ui/widgets/toast_layer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velmorant {

namespace {

// Rounds a height scaled by ScreenUtil to whole pixels; w below does the same for widths.
int h(double length)
{
    return static_cast<int>(std::lround(ScreenUtil::h(length)));
}

int w(double length)
{
    return static_cast<int>(std::lround(ScreenUtil::w(length)));
}

// A white, centred plain-text label; plain text means tags in a translated string are shown as
// written.
QLabel *centredLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// A picture asset drawn to cover its box, from the top.
class BackgroundPicture : public QWidget {
public:
    using QWidget::QWidget;
    // A picture not decoded yet comes a turn after the build, which has enough
    // to do; the decoded one is kept for the next builds.
    void setKey(const QString &key)
    {
        // The same key keeps the picture already shown and queues nothing.
        if (key == m_key)
            return;
        m_key = key;
        m_picture = QPixmap();
        // A picture cached by an earlier build is shown at once; otherwise decoding is queued and
        // the widget stays blank until then.
        if (!key.isEmpty() && !QPixmapCache::find(cacheKey(), &m_picture))
            QMetaObject::invokeMethod(this, &BackgroundPicture::decode, Qt::QueuedConnection);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Covers the box: a 1000x500 picture in a 400x600 box scales to 1200x600 and is shifted
        // 400 left to centre it; a taller overflow is cut at the bottom, since drawing starts at
        // the top.
        const QSizeF scaled = QSizeF(m_picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRectF(QPointF((width() - scaled.width()) / 2, 0), scaled), m_picture,
                           QRectF(m_picture.rect()));
    }

private:
    // The prefix keeps these entries apart from other pixmaps in the shared cache.
    QString cacheKey() const { return QStringLiteral("velmorant-background:") + m_key; }
    void decode()
    {
        // A queued decode may find the key cleared, or a picture already set for a later key, and
        // then does nothing; it decodes the current key, not the one that queued it.
        if (m_key.isEmpty() || !m_picture.isNull())
            return;
        m_picture = QPixmap::fromImage(QImage(AssetBundle::path(m_key)));
        // A file that fails to load leaves the picture null, so nothing is cached and nothing is
        // drawn.
        if (!m_picture.isNull())
            QPixmapCache::insert(cacheKey(), m_picture);
        update();
    }

    QString m_key;
    QPixmap m_picture;
};

// The rounded square that holds the refresh symbol.
class RefreshSquare : public RippleSurface {
public:
    explicit RefreshSquare(QWidget *parent) : RippleSurface(parent)
    {
        // A fixed size in pixels, not scaled by ScreenUtil.
        setFixedSize(52, 52);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintSurface(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40));
        // Translucent white with a corner radius of 10, over whatever lies behind.
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// Returns the top and height of the button strip. The bottom is the given bottom capped at the
// floor, but raised to leave gap and content below the ceiling. Example: wanted 220, content 150,
// bottom 600, floor 650, ceiling 100, gap 8 give top 380, height 220. With ceiling 300, bottom
// 400, floor 420, the bottom moves to 420 (lowest 458, capped by the floor), top 200 lies above
// the ceiling and the content would reach over ceiling plus gap, so top becomes 308 and height
// 112.
HomeScreen::ButtonPlace HomeScreen::placeConnectButton(const ButtonRoom &room)
{
    const int height = std::max(room.wanted, room.content);
    int bottom = std::min(room.bottom, room.floor);
    // The circle starts `content` above the bottom; the rest above it is empty.
    const int lowest = room.ceiling + room.gap + room.content;
    if (bottom < lowest)
        bottom = std::min(lowest, room.floor);
    int top = bottom - height;
    if (top < room.ceiling && bottom - room.content < room.ceiling + room.gap)
        top = std::min(room.ceiling + room.gap, bottom); // no room left: nothing above the circle
    // A top above the ceiling is kept when the content still fits below it: only the empty top
    // reaches under the panel, which place() raises over it.
    return {top, std::max(0, bottom - top)};
}

int HomeScreen::buttonContentHeight(int width) const
{
    // Activating first makes a changed spacer count; a layout with height-for-width gives its
    // height at this width, any other its minimum height.
    QLayout *layout = m_button->layout();
    layout->activate();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalMinimumSize().height();
}

// The round button itself.
class ConnectCircle : public QWidget {
public:
    explicit ConnectCircle(ConnectVpnButton *owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("connectCircle"));
        // The side follows ScreenUtil::r, so the circle scales with the screen.
        const int side = static_cast<int>(std::lround(ScreenUtil::r(160)));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MainController &controller = m_owner->m_controller;
        const QColor foreground = ThemeHelperExtension::appColors(ThemeHolder::current()).onBackgroundColor;
        QColor tint = foreground;
        tint.setAlphaF(0.2);
        // Inset by half the 3-pixel pen so the border stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool connected = controller.vpnStatus() == ReqStatus::SUCCESS;
        painter.setPen(QPen(tint, 3));
        // Connected fills with the connected colour; any other state with the same 20% tint as the
        // border.
        painter.setBrush(connected ? ConnectVpnButton::kConnected : tint);
        painter.drawEllipse(box);
        if (controller.vpnStatus() == ReqStatus::LOADING) {
            // While connecting no icon is drawn; the ring appears only once the delayed ripple has
            // started.
            if (m_owner->rippleRunning()) {
                // A white ring that grows from the centre and fades out.
                const double t = m_owner->m_ripple.currentValue().toDouble();
                // At t 0.5 the ring's radius is a quarter of the box width and its alpha 100 of
                // 255.
                const double radius = box.width() / 2 * t;
                QColor ring(255, 255, 255, static_cast<int>(200 * (1 - t)));
                painter.setPen(QPen(ring, 4));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(box.center(), radius, radius);
            }
            return;
        }
        const QString icon = m_owner->getVpnIcon();
        // Icons are 40 units, the warning 72 and the shield 62, all scaled by ScreenUtil::r(1).
        QSizeF picture(40, 40);
        if (icon.endsWith(QLatin1String("warning.svg")))
            picture = QSizeF(72, 72);
        else if (icon.endsWith(QLatin1String("shield.svg")))
            picture = QSizeF(62, 62);
        const double scale = ScreenUtil::r(1);
        picture *= scale;
        const QRectF target(box.center() - QPointF(picture.width() / 2, picture.height() / 2), picture);
        painter.drawPixmap(target.toRect(), assetPixmap(icon, target.toRect().size()));
    }
    // Accepting the press makes the release come to this widget and keeps the press from the
    // parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF centre = QRectF(rect()).center();
        const QPointF at = event->position() - centre;
        // Only a left-button release inside the round shape counts, not in the square's corners;
        // releasing after dragging out does nothing.
        if (event->button() == Qt::LeftButton && std::hypot(at.x(), at.y()) <= width() / 2.0)
            m_owner->tap();
    }

private:
    ConnectVpnButton *m_owner;
};

ConnectVpnButton::ConnectVpnButton(MainController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ConnectVpnButton"));
    // A ring value from 0 to 1 over kRippleMs, looping until refresh stops it.
    m_ripple.setStartValue(0.0);
    m_ripple.setEndValue(1.0);
    m_ripple.setDuration(kRippleMs);
    m_ripple.setLoopCount(-1);
    // Each ripple step repaints only the circle.
    connect(&m_ripple, &QVariantAnimation::valueChanged, this, [this] { m_circle->update(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch on top pushes the circle and its lines to the bottom of whatever height place()
    // gives.
    column->addStretch();
    m_circle = new ConnectCircle(this);
    column->addWidget(m_circle, 0, Qt::AlignHCenter);
    // The space between the circle and its lines; setCircleGap shrinks it when room is short.
    m_circleGap = new QSpacerItem(0, h(20), QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_circleGap);

    m_active = new QWidget(this);
    auto *active = new QVBoxLayout(m_active);
    active->setContentsMargins(0, 0, 0, 0);
    active->setSpacing(h(5));
    m_caption = centredLabel(AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 800), m_active);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_time = centredLabel(AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 600), m_active);
    m_time->setObjectName(QStringLiteral("time"));
    // The lines keep their height while empty: the circle does not move.
    m_caption->setMinimumHeight(m_caption->fontMetrics().height());
    m_time->setMinimumHeight(m_time->fontMetrics().height());
    active->addWidget(m_caption);
    active->addWidget(m_time);
    column->addWidget(m_active);
    // The button, the expiry notice and, while shown, the state and the
    // running time stay in sight under a toast.
    m_circle->setProperty(ToastLayer::kKeepClear, true);

    // Shown instead of the state lines once the plan has expired: the notice, then a row with the
    // renew button and the refresh square.
    m_expired = new QWidget(this);
    m_expired->setProperty(ToastLayer::kKeepClear, true);
    auto *expired = new QVBoxLayout(m_expired);
    expired->setContentsMargins(0, 0, 0, 0);
    expired->setSpacing(h(15));
    QLabel *description = centredLabel(AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 700), m_expired);
    description->setObjectName(QStringLiteral("expiredDescription"));
    description->setWordWrap(true);
    expired->addWidget(description);
    auto *row = new QHBoxLayout();
    m_row = row;
    // The row is stretch, square, stretch; refresh inserts the renew button at index 1, before the
    // square.
    row->setSpacing(10);
    row->addStretch();
    auto *square = new RefreshSquare(m_expired);
    square->setObjectName(QStringLiteral("refreshSquare"));
    square->setOnTap([this] { onRefresh(); });
    m_refreshSquare = square;
    auto *squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    RefreshRotatableIcon::Options icon;
    icon.tappable = false;
    m_refreshIcon = new RefreshRotatableIcon(icon, square);
    // Taps go through the icon to the square, whose handler starts the refresh.
    m_refreshIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    squareLayout->addWidget(m_refreshIcon, 0, Qt::AlignCenter);
    row->addWidget(square, 0, Qt::AlignTop);
    row->addStretch();
    expired->addLayout(row);
    column->addWidget(m_expired);
    column->addSpacing(h(10));
    // Fills the texts and builds the first renew button.
    refresh();
}

void ConnectVpnButton::setCircleGap(int height)
{
    // An unchanged height skips invalidating, since place() sets the gap on every pass.
    if (m_circleGap->sizeHint().height() == height)
        return;
    m_circleGap->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Invalidating makes the next activation and measurement use the new spacer size.
    layout()->invalidate();
}

QString ConnectVpnButton::getVpnIcon() const
{
    // Expiry wins over the connection state.
    if (m_controller.isPlanExpired())
        return QStringLiteral("assets/images/warning.svg");
    if (m_controller.vpnStatus() == ReqStatus::SUCCESS)
        return QStringLiteral("assets/images/shield.svg");
    return QStringLiteral("assets/images/ic_power.svg");
}

QString ConnectVpnButton::caption() const
{
    return m_caption->text();
}

QString ConnectVpnButton::timeLine() const
{
    return m_time->text();
}

void ConnectVpnButton::refresh()
{
    const bool expired = m_controller.isPlanExpired();
    const bool connected = m_controller.vpnStatus() == ReqStatus::SUCCESS;
    // Exactly one of the state lines and the expiry block is shown.
    m_active->setVisible(!expired);
    m_expired->setVisible(expired);
    // The language's font: Persian digits need the Persian family.
    m_caption->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 800));
    m_time->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 600));
    m_expired->findChild<QLabel *>(QStringLiteral("expiredDescription"))
        ->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 700));
    const bool shown = connected && !expired;
    // Only a change is written, so the toast layer is told just when the lines start or stop
    // counting.
    if (m_active->property(ToastLayer::kKeepClear).toBool() != shown) {
        m_active->setProperty(ToastLayer::kKeepClear, shown); // empty lines are free room
        ToastLayer::keepClearChanged(); // a toast shown meanwhile moves
    }
    m_caption->setText(shown ? Localization::toUpper(Localization::tr(QStringLiteral("homeVpnConnected"))) : QString());
    m_time->setText(shown ? Localization::digits(m_controller.connectionTime()) : QString());
    m_expired->findChild<QLabel *>(QStringLiteral("expiredDescription"))
        ->setText(Localization::tr(QStringLiteral("homePlanExpiredDescription")));
    const QString renewText = Localization::toUpper(Localization::tr(QStringLiteral("renew")));
    // The first refresh has no button yet and creates one.
    if (!m_renew || renewText != m_renewText) {
        // The button paints the text it was made with: a new language makes a new one.
        m_renewText = renewText;
        QWidget *old = m_renew;
        m_renew = new CustomElevatedButton([this] { onRenew(); }, renewText, m_expired);
        m_renew->setObjectName(QStringLiteral("renewButton"));
        // The new button goes in before the old one, which is then taken out, hidden and deleted
        // once control returns to the event loop.
        m_row->insertWidget(1, m_renew);
        if (old) {
            m_row->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    // The refresh icon spins while a manual refresh is loading.
    m_refreshIcon->setLoading(m_controller.manualRefreshStatus() == ReqStatus::LOADING);

    // The ripple starts a little after connecting begins and runs while it lasts.
    const int status = static_cast<int>(m_controller.vpnStatus());
    // Any status change stops the ripple, so leaving the loading state ends it.
    if (status != m_lastStatus) {
        m_lastStatus = status;
        m_ripple.stop();
        if (m_controller.vpnStatus() == ReqStatus::LOADING) {
            QPointer<ConnectVpnButton> self(this);
            // The timer checks the status again when it fires, so a connection attempt that ends
            // within kRippleDelayMs never starts the ripple; the guarded pointer covers a button
            // that has gone.
            QTimer::singleShot(kRippleDelayMs, this, [self] {
                if (self && self->m_controller.vpnStatus() == ReqStatus::LOADING)
                    self->m_ripple.start();
            });
        }
    }
    // The counter's tick each second changes nothing the circle shows: it is
    // painted again only when its look changes.
    const QString look = QStringLiteral("%1 %2 %3")
                             .arg(status)
                             .arg(getVpnIcon())
                             .arg(ThemeHelperExtension::appColors(ThemeHolder::current()).onBackgroundColor.rgba());
    if (look != m_circleLook) {
        m_circleLook = look;
        m_circle->update();
    }
}

void ConnectVpnButton::tap()
{
    ToggleVpnOptions options;
    // A tap while connecting passes forceStop to the toggle, which runs in the background, logged
    // under toggleVpn.
    options.forceStop = m_controller.vpnStatus() == ReqStatus::LOADING;
    startDetached(logUi(), m_controller.toggleVpn(options), QStringLiteral("toggleVpn"));
}

void ConnectVpnButton::onRenew()
{
    // With plans enabled, renewing opens the plan page; otherwise the renew link.
    if (m_controller.showPlans())
        Navigator::instance().pushNamed(QStringLiteral("/PLAN_ROUTE"));
    else
        openRenewLink();
}

void ConnectVpnButton::onRefresh()
{
    FetchDataOptions options;
    // A forced fetch that also refreshes servers and may reconnect, shows toasts but none on
    // success, and stays on this screen.
    options.forceFetch = true;
    options.refreshServers = true;
    options.reconnectIfPossible = true;
    options.showToast = true;
    options.showToastSuccess = false;
    options.navigate = false;
    startDetached(logUi(), m_controller.fetchData(options), QStringLiteral("fetchData"));
}

HomeScreen::HomeScreen(QWidget *parent) : AppScreen(parent), m_controller(DependencyContainer::find<MainController>())
{
    setObjectName(QStringLiteral("HomeScreen"));
    follow(&m_controller, &MainController::changed);

    // The body has no layout: place() sets each child's geometry whenever the body or the screen
    // is resized.
    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("homeBody"));
    // The body's own resizes, which come from the scaffold, reach place() through eventFilter.
    m_body->installEventFilter(this);
    m_background = new BackgroundPicture(m_body);
    m_background->setObjectName(QStringLiteral("homeBackground"));
    m_panel = new VpnControlPanel(m_controller, m_body);
    m_button = new ConnectVpnButton(m_controller, m_body);
    m_plan = new AccountPlanInformation(m_controller, m_body);
    // The plan card stays in sight under a toast.
    m_plan->setProperty(ToastLayer::kKeepClear, true);

    m_bell = new NotificationButton(DependencyContainer::find<NotificationController>());
    AppScaffold::Options frame;
    frame.title = appName();
    frame.body = m_body;
    frame.action = m_bell;
    frame.drawerIcon = QStringLiteral("assets/images/menu.svg");
    // No padding: place() adds its own margins.
    frame.bodyPadding = QMargins(0, 0, 0, 0);
    QPointer<HomeScreen> self(this);
    // The drawer's close callback holds a guarded pointer, so it does nothing once the screen is
    // gone.
    m_drawer = new NavigationBarDrawer(m_controller, [self] {
        if (self)
            self->m_scaffold->closeDrawer();
    });
    frame.drawer = m_drawer;
    m_scaffold = new AppScaffold(std::move(frame), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    updateView();
}

void HomeScreen::updateView()
{
    // The dashboard data, or null when the login response or its data is missing.
    const Data *dash = m_controller.loginRp() && m_controller.loginRp()->data ? &*m_controller.loginRp()->data : nullptr;
    // The background shows only once the dashboard is loaded; otherwise the empty key draws
    // nothing.
    m_backgroundKey =
        m_controller.isDashboardLoaded() && dash ? StringExtNullable::getHomeBackgroundImage(
            dash->backgroundPattren ? std::optional<QString>(QString::fromStdString(*dash->backgroundPattren))
                                    : std::nullopt)
                                                 : QString();
    static_cast<BackgroundPicture *>(m_background)->setKey(m_backgroundKey);
    m_scaffold->titleLabel()->setText(appName());
    m_panel->refresh();
    m_button->refresh();
    m_plan->refresh();
    // An expired plan hides the card, and place() then lets the button reach down to the inner
    // edge.
    m_plan->setVisible(!m_controller.isPlanExpired());
    place();
    // After the build is on screen.
    QMetaObject::invokeMethod(this, &HomeScreen::afterBuild, Qt::QueuedConnection);
}

void HomeScreen::afterBuild()
{
    // On the first build only, the update check runs, and its callback shows the in-app notices
    // when no update is offered; it captures the controller, not the screen.
    if (!homeFirstFrameDone()) {
        homeFirstFrameDone() = true;
        MainController *controller = &m_controller;
        MainController::AppUpdateCallback afterCheck = [controller](bool, std::optional<AppUpdateRp> appUpdate) {
            if (!appUpdate)
                controller->handleInAppNotification();
        };
        startDetached(logUi(), m_controller.checkAppUpdate(std::move(afterCheck)), QStringLiteral("checkAppUpdate"));
        return;
    }
    // An update was offered: the notices come once, when the home screen is
    // built again after the update page has gone.
    if (m_controller.appUpdate() && !inAppNotificationsShown() && updateScreenClosed()) {
        // The flag is set first, so no later build shows the notices again.
        inAppNotificationsShown() = true;
        m_controller.handleInAppNotification();
    }
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    AppScreen::resizeEvent(event);
    place();
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes of the body, not of the screen, set the room that place() works with.
    if (watched == m_body && event->type() == QEvent::Resize)
        place();
    return AppScreen::eventFilter(watched, event);
}

void HomeScreen::place()
{
    const QRect area = m_body->rect();
    // Lower layer: the panel, then the background picture filling the rest.
    const int side = w(20);
    // A margin of 20 scaled units on each side; a body narrower than both margins gives width 0.
    const int panelWidth = std::max(0, area.width() - 2 * side);
    for (QWidget *part :
         {static_cast<QWidget *>(m_panel), static_cast<QWidget *>(m_button), static_cast<QWidget *>(m_plan)})
        part->layout()->activate(); // rows made since the last pass count
    // heightForWidth is -1 for a widget without height-for-width, and then the size hint is used.
    const int panelHeight =
        m_panel->heightForWidth(panelWidth) > 0 ? m_panel->heightForWidth(panelWidth) : m_panel->sizeHint().height();
    m_panel->setGeometry(side, h(14), panelWidth, panelHeight);
    const int below = h(14) + panelHeight;
    m_background->setGeometry(0, below, area.width(), std::max(0, area.height() - below));
    // Lowered so the panel, button and card all draw over it.
    m_background->lower();

    // Upper layer, 20 at the sides and 14 at top and bottom.
    const int inner = area.height() - h(14);
    const bool expired = m_controller.isPlanExpired();
    const int planHeight = m_plan->sizeHint().height();
    // The card's bottom sits on the inner edge, 14 scaled units above the body's bottom.
    const int planTop = inner - planHeight;
    m_plan->setGeometry(side, planTop, panelWidth, planHeight);

    // The button's place, unless that puts its circle under the panel (a
    // two-line name, a short window) or its lines over the plan card: then it
    // moves down into the free room and, when there is none, gives up its
    // empty top.
    // Short of room (taller lines in some scripts, a short window), the lines
    // under the circle move up before the circle comes near the panel.
    const int floor = expired ? inner : planTop;
    const int gap = h(8);
    // Each pass starts from the full gap, so a gap shrunk in a short window grows back when room
    // returns.
    m_button->setCircleGap(h(20));
    int content = buttonContentHeight(panelWidth);
    // Example in scaled units: below 200, gap 8, content 300 and floor 500 leave 8 missing, so the
    // gap of 20 shrinks to 12, and never below 4.
    if (const int missing = below + gap + content - floor; missing > 0) {
        m_button->setCircleGap(std::max(h(4), h(20) - missing));
        content = buttonContentHeight(panelWidth);
    }
    const ButtonPlace spot =
        placeConnectButton({below, floor, inner - (expired ? h(50) : h(100)), expired ? h(300) : h(220), content, gap});
    m_button->setGeometry(side, spot.top, panelWidth, spot.height);
    // Raised last so a button strip whose empty top reaches under the panel is drawn beneath it.
    m_panel->raise();
}

} // namespace velmorant
