/*
 * Builds the inbox screen and the message detail screen on the notification controller. The inbox
 * keeps a stack of three pages, a spinner, the card list and an empty page, and updateView picks
 * one from the fetch status and the list, rebuilding cards only when a summary key of what they
 * show changes. Tapping a card opens that notification on the controller, marks it read in a
 * detached task and pushes the detail route. Warning strips for battery and notification
 * permissions appear by a numeric permission state and start the matching settings task when
 * tapped.
 */
#include "ui/screens/notification/notification_screen.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/app_channel.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/detached_task.h"
#include "logic/notification_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmorant {

namespace {

const QColor kUnread(0xFF, 0xC7, 0x00);
const QColor kGrey(0x94, 0x94, 0x94);

// Converts a design length to this screen's scaled height and rounds it to whole pixels for fixed
// sizes.
int dh(double length)
{
    return static_cast<int>(std::lround(ScreenUtil::h(length)));
}

QLabel *picture(const QString &key, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setPixmap(assetPixmap(key, QSize(side, side), tint));
    return label;
}

// Wraps the battery settings call in a task so startDetached can run it the same way as the
// notification settings task.
QCoro::Task<void> openBatterySettings()
{
    co_await DisableBatteryOptimization::showDisableAllOptimizationsSettings();
}

// A warning strip: a 30-pixel warning picture beside a yellow heading and a small wrapped white
// description, both looked up as translation keys, on a ripple surface with 8-pixel corners that
// runs onTap, inside a purple card dh(65) high that is parented to parent and returned.
QWidget *strip(const QString &headKey, const QString &lineKey, std::function<void()> onTap, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(picture(QStringLiteral("assets/images/warning_yellow.svg"), 30, QColor(), content));
    auto *texts = new QVBoxLayout;
    QLabel *head = screenText(Localization::tr(headKey), AppFonts::s13(), 400, QColor(0xFF, 0xBB, 0x00), content);
    QLabel *line = screenText(Localization::tr(lineKey), ScreenUtil::sp(8), 400, Qt::white, content);
    line->setWordWrap(true);
    texts->addWidget(head);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto *tap = new AppCardRipple(content, std::move(onTap), {8, 8, 8, 8});
    AppCard::Options look;
    look.height = dh(65);
    look.color = QColor(0x5E, 0x45, 0x81);
    auto *box = new AppCard(tap, look, parent);
    return box;
}

} // namespace

NotificationCard::NotificationCard(const Notifications &notification, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_unread(notification.isRead != true)
{
    setObjectName(QStringLiteral("NotificationCard"));
    setFixedHeight(dh(100));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(12);
    row->addWidget(m_unread ? picture(QStringLiteral("assets/images/new_mail.svg"), 35, kUnread, content)
                            : picture(QStringLiteral("assets/images/readed_mail.svg"), 35, QColor(), content));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // A long title takes a second line rather than an ellipsis: the card has the room.
    QLabel *title = screenText(orEmpty(notification.title), AppFonts::s16(), 600,
                               m_unread ? kUnread : ThemeHolder::current().colors.onBackgroundColor, content);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("title"));
    QLabel *time = screenText(shownServiceTime(notification.createdAt, true), AppFonts::s12(), 400, kGrey, content);
    time->setObjectName(QStringLiteral("time"));
    texts->addStretch();
    texts->addWidget(title);
    texts->addWidget(time);
    texts->addStretch();
    row->addLayout(texts, 1);
    auto *surface = new AppCardRipple(content, std::move(onTap));
    if (m_unread) {
        // On the card's surface, so that it belongs to the row it marks.
        m_badge = new QLabel(QStringLiteral("NEW"), surface);
        m_badge->setObjectName(QStringLiteral("badge"));
        m_badge->setTextFormat(Qt::PlainText);
        m_badge->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s10(), 700));
        m_badge->setStyleSheet(QStringLiteral("color: white; background: red; border-radius: 5px; padding: 1px 5px;"));
        // adjustSize fixes the badge's width from its text before that width is used for the
        // spacing and the corner position; mouse events pass through it, so a tap on the badge
        // still reaches the surface and opens the notification.
        m_badge->adjustSize();
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The badge stands in the row's end corner: a long title stops before it.
        row->addSpacing(m_badge->width());
    }
    auto *card = new AppCard(surface, {}, this);
    // The surface's resize is what places the badge, so the filter is only needed when a badge
    // exists.
    if (m_badge)
        surface->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

bool NotificationCard::eventFilter(QObject *watched, QEvent *event)
{
    if (m_badge && watched == m_badge->parentWidget() && event->type() == QEvent::Resize) {
        // At the top end corner, 5 pixels in from both edges.
        const QWidget *surface = m_badge->parentWidget();
        // In right-to-left layouts the end corner is on the left, so x is 5; otherwise it is the
        // width minus the badge width minus 5, e.g. 255 for a 300-wide surface and a 40-wide
        // badge. raise keeps the badge above the surface's other children.
        const int x = layoutDirection() == Qt::RightToLeft ? 5 : surface->width() - m_badge->width() - 5;
        m_badge->move(x, 5);
        m_badge->raise();
    }
    return QWidget::eventFilter(watched, event);
}

PermissionWidgets::PermissionWidgets(int permissionState, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PermissionWidgets"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // State 1 shows only the battery strip, 2 only the notification strip, 3 both with battery
    // first; any other value leaves the widget empty.
    if (permissionState == 1 || permissionState == 3)
        column->addWidget(permissionWidgetBattery(this));
    if (permissionState == 2 || permissionState == 3)
        column->addWidget(permissionWidgetNotif(this));
}

QWidget *PermissionWidgets::permissionWidgetNotif(QWidget *parent)
{
    // The tap starts the notification settings task without awaiting it, with a label naming it
    // for the log.
    QWidget *made = strip(
        QStringLiteral("notificationNot"), QStringLiteral("notificationNotDes"),
        [] { startDetached(logUi(), AppChannel::showAppNotifSettings(), QStringLiteral("notification settings")); },
        parent);
    made->setObjectName(QStringLiteral("permissionWidgetNotif"));
    return made;
}

QWidget *PermissionWidgets::permissionWidgetBattery(QWidget *parent)
{
    QWidget *made = strip(
        QStringLiteral("batteryNot"), QStringLiteral("batteryNotDes"),
        [] { startDetached(logUi(), openBatterySettings(), QStringLiteral("battery settings")); }, parent);
    made->setObjectName(QStringLiteral("permissionWidgetBattery"));
    return made;
}

NotificationScreen::NotificationScreen(NotificationController &controller, QWidget *parent)
    : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("NotificationScreen"));
    // updateView relies on the order the pages are added below: index 0 the spinner, 1 the list, 2
    // the empty page.
    m_pages = new QStackedWidget;

    auto *busy = new QWidget;
    auto *busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(new BusySpinner(dh(30), busy), 0, Qt::AlignCenter);
    busy->setObjectName(QStringLiteral("loading"));

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("list"));
    auto *listContent = new QWidget;
    m_rows = new QVBoxLayout(listContent);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(screenScrollArea(listContent, m_list));

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addStretch(1);
    auto *image = new QLabel(m_empty);
    image->setPixmap(QPixmap(AssetBundle::path(QStringLiteral("assets/images/empty_inbox.png")))
                         .scaled(dh(160), dh(160), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    image->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(image);
    emptyLayout->addSpacing(dh(30));
    // Left blank here and set in updateView, so the text follows the current language.
    m_emptyText = screenText(QString(), AppFonts::s16(), 400, Qt::white, m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    // Holds the permission strips under the empty message; updateView clears and refills it on
    // each rebuild.
    m_emptyStrips = new QVBoxLayout;
    emptyLayout->addLayout(m_emptyStrips);

    m_pages->addWidget(busy);
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_empty);

    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("inbox")), m_pages, true);
    follow(&m_controller, &NotificationController::changed);
    updateView();
}

void NotificationScreen::updateView()
{
    // The title and the empty text are set on every announcement, before the comparison below can
    // return early.
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("inbox")));
    m_emptyText->setText(Localization::tr(QStringLiteral("yourInboxIsEmpty")));
    // The controller announces at each requirement poll: cards made anew at
    // every announcement would drop a press made before one. They are made
    // again only when something they show changed.
    const auto &list = m_controller.notificationList();
    // The key joins the fetch status, the permission state, the language code and the list's JSON
    // dump, or "-" without a list, with '|'; a change in any part rebuilds the page, an identical
    // key leaves the cards and any press in progress alone.
    std::string shown = std::to_string(static_cast<int>(m_controller.fetchStatus())) + '|'
                        + std::to_string(m_controller.permissionState()) + '|'
                        + Localization::currentLocale().languageCode.toStdString() + '|'
                        + (list ? list->toJson().dump() : std::string("-"));
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    clearLayout(m_emptyStrips);
    // Rebuilt whole; the scroll area keeps its position.
    clearLayout(m_rows);
    // Any status other than SUCCESS shows the spinner page, with rows and strips already cleared.
    if (m_controller.fetchStatus() != ReqStatus::SUCCESS) {
        m_pages->setCurrentIndex(0);
        return;
    }
    // A missing list, a list without notifications or an empty one all lead to the empty page with
    // its permission strips.
    const std::vector<Notifications> rows =
        list && list->notifications ? *list->notifications : std::vector<Notifications>{};
    if (rows.empty()) {
        m_emptyStrips->addWidget(new PermissionWidgets(m_controller.permissionState(), m_empty));
        m_pages->setCurrentIndex(2);
        return;
    }
    // Each tap handler holds a pointer to the controller and a copy of its own notification. Order
    // on tap: openNotification first, then the read mark runs detached without being awaited, then
    // the detail route is pushed.
    NotificationController *controller = &m_controller;
    for (const Notifications &notification : rows) {
        m_rows->addWidget(new NotificationCard(notification, [controller, notification] {
            controller->openNotification(notification);
            startDetached(logUi(), controller->markNotificationAsRead(notification), QStringLiteral("read mark"));
            Navigator::instance().pushNamed(QStringLiteral("/MESSAGES_DETAIL_ROUTE"));
        }));
    }
    // With no unread messages left, the permission strips also follow the cards; the final stretch
    // keeps the cards at the top when they do not fill the page.
    if (m_controller.unreadMessagesCount() < 1)
        m_rows->addWidget(new PermissionWidgets(m_controller.permissionState()));
    m_rows->addStretch();
    m_pages->setCurrentIndex(1);
}

MessageDetailScreen::MessageDetailScreen(NotificationController &controller, QWidget *parent)
    : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("MessageDetailScreen"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(0);
    m_title = screenText(QString(), AppFonts::s18(), 600, Qt::white, content);
    m_time = screenText(QString(), AppFonts::s12(), 400, kGrey, content);
    m_body = screenText(QString(), AppFonts::s15(), 400, Qt::white, content);
    m_title->setObjectName(QStringLiteral("title"));
    m_time->setObjectName(QStringLiteral("time"));
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setProperty("verbatim", true); // the service's words, figures as written
    QWidget *divider = screenDivider(content);
    // Every text is centered, wrapped and selectable with the mouse, so a long message can be read
    // and copied.
    for (QLabel *label : {m_title, m_time, m_body}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    column->addWidget(m_title);
    column->addSpacing(15);
    column->addWidget(m_time);
    column->addSpacing(15);
    column->addWidget(divider);
    column->addSpacing(15);
    column->addWidget(m_body);
    column->addStretch();

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, dh(30), 0, 0);
    // The content scrolls inside a card, with a top margin of dh(30).
    bodyLayout->addWidget(new AppCard(screenScrollArea(content), {}, body));
    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("inbox")), body, true);
    follow(&m_controller, &NotificationController::changed);
    updateView();
}

void MessageDetailScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("inbox")));
    // Shows whatever the controller's notifications() returns; the inbox card's tap calls
    // openNotification before pushing this route. Each controller change rewrites the title, time,
    // body and screen title.
    const Notifications &shown = m_controller.notifications();
    m_title->setText(orEmpty(shown.title));
    m_time->setText(shownServiceTime(shown.createdAt, true));
    m_body->setText(orEmpty(shown.body));
}

} // namespace velmorant
