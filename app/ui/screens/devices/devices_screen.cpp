/*
 * Screens that list the account's device sessions. DeviceWidget is one card per session and offers
 * an exit action on every device but the current one. ListDevicesWidget stacks these cards in a
 * scroll area, or shows a message when the list is empty. DevicesScreen and
 * RestrictActiveDevicesScreen both read overflowDevices from the MainController and rebuild only
 * when shownKey changes. The restrict screen adds a title, the limit sentence, a height-bound
 * card, a continue button and a menu; choosing 1 in the menu signs out, and choosing 2 ends the
 * other sessions.
 */
#include "ui/screens/devices/devices_screen.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/dialog_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The card's height when the list is empty, and its minimum height otherwise.
constexpr int kEmptyCard = 125;

const std::vector<Devices> &listed(const MainController &controller)
{
    // A static empty vector, so the returned reference stays valid when the controller has no
    // device data.
    static const std::vector<Devices> none;
    return controller.overflowDevices() ? controller.overflowDevices()->devices : none;
}

// What the device screens show, to skip rebuilding (and losing the list's
// scroll) on the main controller's frequent other announcements.
std::string shownKey(const MainController &controller, int height)
{
    // The key joins the device data as JSON (or "-" without data), the language code and a height:
    // no data, "en" and height 0 give "-en0". A change in any of these rebuilds the screen.
    return (controller.overflowDevices() ? controller.overflowDevices()->toJson().dump() : std::string("-"))
           + Localization::currentLocale().languageCode.toStdString() + std::to_string(height);
}

// The "more" button: three horizontal dots.
class MoreButton : public RippleSurface {
public:
    explicit MoreButton(QWidget *parent) : RippleSurface(parent)
    {
        setFixedSize(40, 40);
        // A 40 by 40 surface with 20-pixel corner radii is a circle.
        setRadii({20, 20, 20, 20});
    }

protected:
    void paintSurface(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2.2, 2.2);
    }
};

// The menu of the device-limit screen: two entries, 48 high each, on the
// dark translucent panel the app's other popups use.
class DeviceMenu : public Layer {
public:
    // Free placement: openMenu sets the geometry itself.
    DeviceMenu() : Layer(Placement::Free)
    {
        setObjectName(QStringLiteral("DeviceMenu"));
        setBackground(QColor(0x1E, 0x1E, 0x1E, 235));
        setCornerRadius(12);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(0);
        const char *keys[] = {"logoutCurrentDevice", "logoutToOtherDevices"};
        for (int i = 0; i < 2; ++i) {
            auto *entry = new QPushButton(Localization::tr(QString::fromLatin1(keys[i])), this);
            entry->setObjectName(QString::fromLatin1(keys[i]));
            entry->setFixedHeight(48);
            entry->setFlat(true);
            entry->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15()));
            entry->setStyleSheet(
                QStringLiteral("QPushButton { color: white; background: transparent; border: none;"
                               " text-align: %1; padding: 0 16px; }"
                               "QPushButton:hover { background: rgba(255, 255, 255, 25); }")
                    .arg(Localization::isRightToLeft() ? QStringLiteral("right") : QStringLiteral("left")));
            // The first entry closes with 1 and the second with 2; openMenu's closed handler acts
            // on exactly these values.
            connect(entry, &QPushButton::clicked, this, [this, i] { done(i + 1); });
            column->addWidget(entry);
        }
    }
};

} // namespace

DeviceWidget::DeviceWidget(const Devices &device, bool embedded, MainController &controller, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceWidget"));
    // Only a value equal to true marks the current device; every other value is treated as another
    // session.
    const bool current = device.isActive == true;
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    // Embedded inside the restrict screen's card, the row drops its own padding, and the card
    // below turns transparent.
    row->setContentsMargins(embedded ? QMargins() : QMargins(15, 15, 15, 15));
    row->setSpacing(12);
    auto *icon = new QLabel(content);
    // Converts an optional std::string to an optional QString and keeps an absent value absent for
    // getOSImage.
    const auto given = [](const std::optional<std::string> &text) {
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    };
    icon->setPixmap(assetPixmap(getOSImage(given(device.deviceName), given(device.deviceOs)), QSize(32, 32)));
    icon->setFixedSize(32, 32);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = screenText(orEmpty(device.deviceName), AppFonts::s16(), 600, Qt::white, content);
    name->setObjectName(QStringLiteral("name"));
    name->setProperty("verbatim", true); // a product name ("Pixel 8") keeps its digits
    // An unreadable or missing sign-in time shows no date.
    const QString subtitle =
        current ? Localization::tr(QStringLiteral("devicesCurrentLabel")) : shownServiceTime(device.loggedInAt, false);
    QLabel *sub = screenText(subtitle, AppFonts::s13(), 400, QColor(0x94, 0x94, 0x94), content);
    sub->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(name);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    if (!current) {
        // The id is captured by value; a missing id becomes an empty string.
        const QString id = orEmpty(device.id);
        MainController *main = &controller;
        auto *exit = new TapLabel(
            Localization::tr(QStringLiteral("exit")),
            [main, id] {
                // The session ends only after confirmation; the dialog closes right away and does
                // not wait for the detached call.
                AppDialogs::showConfirmationDialog(
                    Localization::tr(QStringLiteral("exitDevice")), Localization::tr(QStringLiteral("exit")),
                    [main, id] {
                        startDetached(logUi(), main->terminateExactSession(id), QStringLiteral("end session"));
                        AppDialogs::closeDialog();
                    },
                    AppFonts::s17());
            },
            content);
        exit->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 600));
        exit->setStyleSheet(QStringLiteral("color: %1; background: transparent; padding: 6px;")
                                .arg(ThemeHolder::current().colors.skyBlueColor.name()));
        exit->setObjectName(QStringLiteral("exit"));
        row->addWidget(exit);
    }
    AppCard::Options look;
    if (embedded)
        look.color = QColor(Qt::transparent);
    auto *card = new AppCard(content, look, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(card);
}

ListDevicesWidget::ListDevicesWidget(const std::vector<Devices> &devices, bool embedded, MainController &controller,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ListDevicesWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty list shows a centred message that fills the widget and returns early, without a
    // scroll area.
    if (devices.empty()) {
        QLabel *none = screenText(Localization::tr(QStringLiteral("noDeviceIsConnected")), AppFonts::s15(), 400,
                                  QColor(200, 200, 200), this);
        none->setObjectName(QStringLiteral("noDeviceIsConnected"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none, 1);
        return;
    }
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // One card per device, in the order the controller gives.
    for (const Devices &device : devices)
        column->addWidget(new DeviceWidget(device, embedded, controller, rows));
    // The stretch keeps a short list at the top of the scroll area.
    column->addStretch();
    layout->addWidget(screenScrollArea(rows, this), 1);
}

DevicesScreen::DevicesScreen(MainController &controller, QWidget *parent) : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("DevicesScreen"));
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("devicesTitle")), body, true);
    follow(&m_controller, &MainController::changed);
    updateView();
}

void DevicesScreen::updateView()
{
    // The title is set on every update, even when the key check below skips the rebuild.
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("devicesTitle")));
    // A height of 0 keeps the window size out of the key, so only the data and the language
    // rebuild this screen.
    const std::string key = shownKey(m_controller, 0);
    if (key == m_shown)
        return;
    m_shown = key;
    clearLayout(m_body);
    const std::vector<Devices> &devices = listed(m_controller);
    m_body->addWidget(new ListDevicesWidget(devices, false, m_controller), 1);
    // The sign-out-others card appears only when more than one device is listed.
    if (devices.size() > 1) {
        MainController *main = &m_controller;
        QLabel *text =
            screenText(Localization::tr(QStringLiteral("logoutToOtherDevices")), AppFonts::s15(), 600, Qt::white);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setContentsMargins(0, 14, 0, 14);
        auto *box = new AppCard(new AppCardRipple(text,
                                                  [main] {
                                                      AppDialogs::showConfirmationDialog(
                                                          Localization::tr(QStringLiteral("exitToAllAccounts")),
                                                          Localization::tr(QStringLiteral("submit")),
                                                          [main] {
                                                              startDetached(logUi(), main->terminateOtherSessions(),
                                                                            QStringLiteral("end other sessions"));
                                                              AppDialogs::closeDialog();
                                                          },
                                                          AppFonts::s14());
                                                  }),
                                {});
        box->setObjectName(QStringLiteral("logoutToOtherDevices"));
        m_body->addWidget(box);
    }
}

RestrictActiveDevicesScreen::RestrictActiveDevicesScreen(MainController &controller, QWidget *parent)
    : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("RestrictActiveDevicesScreen"));
    // Made without a parent and handed to the scaffold, which places it in the bar.
    auto *more = new MoreButton(nullptr);
    more->setObjectName(QStringLiteral("more"));
    more->setOnTap([this] { openMenu(); });
    m_more = more;
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    // The bar has no title; the content scrolls beneath it.
    screenScaffold(this, QString(), screenScrollArea(content), false, more);
    follow(&m_controller, &MainController::changed);
    updateView();
}

bool RestrictActiveDevicesScreen::continueEnabled() const
{
    // Without data, or without an allowed count, continuing is always allowed.
    if (!m_controller.overflowDevices() || !m_controller.overflowDevices()->allowedDeviceCount)
        return true;
    // The limit must leave room for one more than those listed: allowed 3 with 2 listed gives 3 >=
    // 3, true; with 3 listed it gives false.
    return *m_controller.overflowDevices()->allowedDeviceCount >= static_cast<int>(listed(m_controller).size()) + 1;
}

void RestrictActiveDevicesScreen::updateView()
{
    // The current height is part of the key, so a resize rebuilds the column, and with it the
    // card's height.
    const std::string key = shownKey(m_controller, height());
    if (key == m_shown)
        return;
    m_shown = key;
    clearLayout(m_column);
    QWidget *owner = m_column->parentWidget();
    const std::vector<Devices> &devices = listed(m_controller);
    // A plain number and a flag: GCC's optimiser takes a copied optional for uninitialised.
    const bool hasAllowed = m_controller.overflowDevices() && m_controller.overflowDevices()->allowedDeviceCount;
    const int allowed = hasAllowed ? *m_controller.overflowDevices()->allowedDeviceCount : 0;

    QLabel *title =
        screenText(Localization::tr(QStringLiteral("connectionLimited")), AppFonts::s20(), 800, Qt::white, owner);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    m_column->addWidget(title);
    // Without an allowed count the sentence would have holes: it is left out.
    if (hasAllowed) {
        // The localized count fills both placeholders of the sentence.
        const QString count = Localization::number(allowed);
        QLabel *line = screenText(Localization::tr(QStringLiteral("connectionLimitedDes"), {count, count}),
                                  AppFonts::s15(), 400, QColor(220, 220, 220), owner);
        line->setObjectName(QStringLiteral("description"));
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        m_column->addWidget(line);
    }

    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(screenText(Localization::tr(QStringLiteral("os")), AppFonts::s16(), 600, Qt::white, inner));
    innerLayout->addWidget(new ListDevicesWidget(devices, true, m_controller, inner), 1);
    AppCard::Options framed;
    framed.padding = QMargins(15, 12, 15, 12);
    auto *card = new AppCard(inner, framed, owner);
    card->setObjectName(QStringLiteral("devicesCard"));
    // The window less 400 with devices, never below the empty card's height.
    card->setFixedHeight(devices.empty() ? kEmptyCard : std::max(kEmptyCard, height() - 400));
    m_column->addWidget(card);

    // The state is captured when the button is built; since the device data is part of the key, a
    // data change rebuilds the button with a fresh value.
    const bool enabled = continueEnabled();
    MainController *main = &m_controller;
    AppButton::Options proceedOptions;
    proceedOptions.text = Localization::tr(QStringLiteral("loginLoginButton"));
    proceedOptions.height = 55;
    proceedOptions.onTap = [main, enabled] {
        if (!enabled)
            return; // the limit still holds: ignored without a message
        FetchDataOptions options;
        options.showLoading = true;
        // A forced fetch with the loading overlay, so the data is fetched again and the wait is
        // visible.
        options.forceFetch = true;
        startDetached(logUi(), main->fetchData(options), QStringLiteral("continue"));
    };
    if (!enabled)
        proceedOptions.backgroundColor = ThemeColors::disabledButton();
    auto *proceed = new AppButton(proceedOptions);
    proceed->setObjectName(QStringLiteral("continue"));
    proceed->setProperty("enabledLook", enabled);
    m_column->addWidget(proceed);
    m_column->addStretch();
}

void RestrictActiveDevicesScreen::resizeEvent(QResizeEvent *event)
{
    AppScreen::resizeEvent(event);
    // Several resizes within one turn of the loop still give one update.
    requestUpdate(); // the card's height follows the window
}

void RestrictActiveDevicesScreen::openMenu()
{
    DialogHost *host = DialogHost::global();
    // Without a dialog host, the menu does not open.
    if (!host)
        return;
    auto menu = std::make_unique<DeviceMenu>();
    menu->setLayoutDirection(layoutDirection());
    // The menu is at least 220 wide, or wider when its entries need more.
    const QSize size(std::max(220, menu->sizeHint().width()), menu->sizeHint().height());
    // The bottom-left corner of the more button, in the host's coordinates.
    const QPoint corner = host->mapFromGlobal(m_more->mapToGlobal(QPoint(0, m_more->height())));
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // Left to right, the menu's right edge lines up with the button's right edge; right to left,
    // the left edges line up.
    int x = mirrored ? corner.x() : corner.x() + m_more->width() - size.width();
    // Keeps 4 pixels from each host edge. The std::max keeps the range valid on a narrow host: a
    // host 200 wide with a menu 220 wide gives max(4, -24), so x is 4.
    x = std::clamp(x, 4, std::max(4, host->width() - size.width() - 4));
    menu->setGeometry(x, corner.y(), size.width(), size.height());
    MainController *main = &m_controller;
    // The host takes ownership of the menu; the returned pointer is used only to hear its closing.
    Layer *opened = host->open(std::move(menu));
    // The connection's context is the layer itself, so it ends with the layer; any choice other
    // than 1 or 2 does nothing.
    connect(opened, &Layer::closed, opened, [main](int choice) {
        if (choice == 1)
            startDetached(logUi(), main->logout(), QStringLiteral("sign-out"));
        else if (choice == 2)
            startDetached(logUi(), main->terminateOtherSessions(), QStringLiteral("end other sessions"));
    });
}

} // namespace velmorant
