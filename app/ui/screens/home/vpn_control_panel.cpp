/*
 * Builds the home screen's card of tappable rows: the protocol group, the chosen connection and,
 * for some protocol families, the DNS mode. refresh gathers everything the rows show into a string
 * list and rebuilds the card only when that list differs from the last one, swapping the old card
 * out of its own layout. Each PanelListTile paints its title itself with a horizontal gradient and
 * runs its onTap on a left release inside it. The protocol row asks the user to disconnect first
 * while a connection is up or starting.
 */
#include "ui/screens/home/vpn_control_panel.h"

#include "core/plugin_port/dns_presets.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/home/asset_image.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/show_image_by_type.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The current theme's colours; refresh adds several of them to its comparison list, so a theme
// switch rebuilds the rows.
const AppColorsSchema &schema()
{
    return ThemeHelperExtension::appColors(ThemeHolder::current());
}

QFont titleFont()
{
    return AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 700);
}

QFont subtitleFont()
{
    return AppFonts::font(AppFonts::appFont(), AppFonts::s13(), 600);
}

// A picture in the row's 28 by 28 box.
QWidget *leadingBox(QWidget *picture)
{
    // The box holds the picture through its layout and ignores the mouse, so presses fall through
    // to the row.
    auto *box = new QWidget();
    box->setFixedSize(28, 28);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture, 0, Qt::AlignCenter);
    // A picture by address is 30 wide elsewhere: here it is drawn to the box.
    if (auto *byAddress = qobject_cast<ShowImageByType *>(picture))
        byAddress->setSide(28);
    // Caps the picture at the box's size so a larger one cannot widen the row.
    picture->setMaximumSize(28, 28);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

// The protocol types for which the DNS row can appear; every other type, unknown included, gets
// none.
bool dnsFamily(ProtocolType type)
{
    switch (type) {
    case ProtocolType::v2ray_protocol:
    case ProtocolType::singbox_protocol:
    case ProtocolType::mieru_protocol:
    case ProtocolType::naive_protocol:
        return true;
    default:
        return false;
    }
}

} // namespace

// Row layout: a leading box, a title placeholder above the optional subtitle, and an arrow at the
// end; only the tile itself takes the mouse. The title is not a label: m_titleBox only reserves
// one line of title-font height, and paintEvent draws the text into its geometry.
PanelListTile::PanelListTile(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    // A missing leading picture becomes an empty widget, so titles stay aligned across rows.
    row->addWidget(leadingBox(m_options.leading ? m_options.leading : new QWidget()), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_titleBox = new QWidget(this);
    m_titleBox->setFixedHeight(QFontMetrics(titleFont()).height());
    m_titleBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_titleBox);
    if (m_options.subtitle) {
        m_options.subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_options.subtitle);
    }
    row->addLayout(texts, 1);
    auto *arrow = new AppArrow(this);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // The divider is a 1 pixel line under the row, in the theme's divider colour read at build
    // time.
    if (m_options.divider) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("divider"));
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(schema().dividerColor.name(QColor::HexArgb)));
        column->addWidget(line);
    }
}

// The title is elided to the placeholder's width, turned into a path and filled with a gradient
// that spans only the text's advance, so the whole gradient shows even on a short title. In a
// right-to-left layout the text is right-aligned in the box. The max with 1 keeps the gradient's
// two ends apart when the title is empty.
void PanelListTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const QRect box = m_titleBox->geometry();
    const QString shown = metrics.elidedText(m_options.title, Qt::ElideRight, box.width());
    const int advance = metrics.horizontalAdvance(shown);
    const double x = layoutDirection() == Qt::RightToLeft ? box.right() - advance : box.left();
    QPainterPath path;
    path.addText(QPointF(x, box.top() + metrics.ascent()), font, shown);
    painter.fillPath(path, evenGradient(QPointF(x, 0), QPointF(x + std::max(advance, 1), 0), m_options.titleGradient));
}

// Accepting the press makes this tile receive the matching release, which is where the tap runs.
void PanelListTile::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// Only a left release inside the tile taps; a release after dragging out of it does nothing.
void PanelListTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_options.onTap)
        m_options.onTap();
}

// The layout starts empty; since m_protocol is still null, this first refresh always builds the
// card.
VpnControlPanel::VpnControlPanel(MainController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("VpnControlPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// The row shows for a selected server whose protocol is in the DNS family, unless the dashboard's
// user has child protection on or the server is marked ready to apply. A missing protocol type
// counts as unknown and hides the row; missing flags count as false, so a server without a
// readiness flag shows it.
bool VpnControlPanel::showsDnsRow(const VpnService *server, const Data *dashboard)
{
    if (!server || !dnsFamily(server->protocolType.value_or(ProtocolType::unknown)))
        return false;
    if (dashboard && dashboard->user && dashboard->user->isChildProtectionEnabled.value_or(false))
        return false;
    return !server->isReadyToApply.value_or(false);
}

// Finds the current selection among the localised presets and keeps the text before the first '('
// trimmed, so "Name (detail)" gives "Name". at() throws when the index falls outside the list.
QString VpnControlPanel::dnsPresetName()
{
    const std::vector<DnsPreset> presets = getDns([](const QString &key) { return Localization::tr(key); });
    const QString name = presets.at(size_t(dnsPresetIndex(currentDnsSelection()))).name;
    return name.section(QLatin1Char('('), 0, 0).trimmed();
}

// In balancer mode: the localised fastest text, " :", and the ISP's icon code, empty when none.
// Otherwise the server's name, upper-cased with localised digits and shortened to the 25-length
// display form, with a ":ic_flash " prefix when the current config is the fastest.
QString VpnControlPanel::connectionSubtitle() const
{
    if (SharedStore::getIsCurrentConfigBalancerFastest()) {
        const std::optional<ISP> isp = SharedStore::getInternetProviderType();
        const QString code = isp && isp->iconCode ? QString::fromStdString(*isp->iconCode) : QString();
        return Localization::tr(QStringLiteral("fastestConnection")) + QStringLiteral(" :") + code;
    }
    const QString name = m_controller.selectedVpnService() && m_controller.selectedVpnService()->name
                             ? QString::fromStdString(*m_controller.selectedVpnService()->name)
                             : QString();
    const QString prefix = SharedStore::getIsCurrentConfigFastest() ? QStringLiteral(":ic_flash ") : QString();
    return prefix + StringExt::makeVpnServiceForShowWith25Length(Localization::digits(Localization::toUpper(name)));
}

void VpnControlPanel::refresh()
{
    // Every input is read once here; the comparison list and the new rows are both built from
    // these values.
    const bool balancer = SharedStore::getIsCurrentConfigBalancerFastest();
    const VpnService *server = m_controller.selectedVpnService() ? &*m_controller.selectedVpnService() : nullptr;
    const Data *dashboard =
        m_controller.loginRp() && m_controller.loginRp()->data ? &*m_controller.loginRp()->data : nullptr;
    const QString groupName = m_controller.selectedProtocol() && m_controller.selectedProtocol()->name
                                  ? QString::fromStdString(*m_controller.selectedProtocol()->name)
                                  : QString();
    const QString groupIcon = m_controller.selectedProtocol() && m_controller.selectedProtocol()->iconPath
                                  ? QString::fromStdString(*m_controller.selectedProtocol()->iconPath)
                                  : QString();
    const QString serverIcon = server && server->iconPath ? QString::fromStdString(*server->iconPath) : QString();
    const bool dnsShown = showsDnsRow(server, dashboard);

    // The controller announces every second while connected: rows made anew
    // at each announcement would drop a press made before it. They are made
    // again only when something they show changed.
    QStringList shown = {groupName,
                         groupIcon,
                         serverIcon,
                         connectionSubtitle(),
                         balancer ? QStringLiteral("balancer") : QString(),
                         dnsShown ? dnsPresetName() : QString(),
                         Localization::tr(QStringLiteral("homeProtocol")),
                         Localization::tr(QStringLiteral("homeConnection")),
                         Localization::tr(QStringLiteral("homeMode")),
                         titleFont().family(),
                         schema().shieldColor.name(QColor::HexArgb),
                         schema().dividerColor.name(QColor::HexArgb)};
    // The theme's gradient colours also join the list, so changing them rebuilds the rows.
    for (const QList<QColor> &gradient : {schema().blueGradient, schema().orchidGradient})
        for (const QColor &colour : gradient)
            shown << colour.name(QColor::HexArgb);
    // Afterwards, an identical list leaves the existing rows, and any press in progress on them,
    // untouched.
    if (m_protocol && shown == m_shown)
        return;
    m_shown = std::move(shown);

    // The rows are built under a parentless widget that the card then takes.
    auto *rows = new QWidget();
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PanelListTile::Options protocol;
    protocol.leading = new ShowImageByType(groupIcon);
    protocol.title = Localization::tr(QStringLiteral("homeProtocol"));
    protocol.titleGradient = schema().blueGradient;
    protocol.subtitle = new CustomEmojiText(Localization::toUpper(groupName), subtitleFont(), Qt::white);
    protocol.onTap = [this] { onProtocolTap(); };
    protocol.divider = true;
    m_protocol = new PanelListTile(std::move(protocol), rows);
    m_protocol->setObjectName(QStringLiteral("protocolRow"));
    column->addWidget(m_protocol);

    PanelListTile::Options connection;
    if (balancer)
        connection.leading = new AssetImage(QStringLiteral("assets/images/ic_flash.png"), QSize(28, 28));
    else
        connection.leading = new ShowImageByType(serverIcon);
    connection.title = Localization::tr(QStringLiteral("homeConnection"));
    connection.titleGradient = schema().blueGradient;
    connection.subtitle = new CustomEmojiText(connectionSubtitle(), subtitleFont(), Qt::white, balancer);
    connection.onTap = [this] { onConnectionTap(); };
    // A divider separates rows: under the last one it would draw a line on the card's edge.
    connection.divider = dnsShown;
    m_connection = new PanelListTile(std::move(connection), rows);
    m_connection->setObjectName(QStringLiteral("connectionRow"));
    column->addWidget(m_connection);

    // Reset so m_dns is null whenever the DNS row is absent this time.
    m_dns = nullptr;
    if (dnsShown) {
        PanelListTile::Options dns;
        dns.leading = new AssetImage(QStringLiteral("assets/images/ic_shield.svg"), QSize(28, 28), schema().shieldColor);
        dns.title = Localization::tr(QStringLiteral("homeMode"));
        dns.titleGradient = schema().orchidGradient;
        AppText::Options look;
        look.fontSize = AppFonts::s13();
        look.fontWeight = 600;
        look.color = QColor(Qt::white);
        auto *name = new AppText(dnsPresetName(), look);
        name->setObjectName(QStringLiteral("dnsName"));
        dns.subtitle = name;
        dns.onTap = [] { Navigator::instance().pushNamed(QStringLiteral("/DNS_SCREEN_ROUTE")); };
        m_dns = new PanelListTile(std::move(dns), rows);
        m_dns->setObjectName(QStringLiteral("dnsRow"));
        column->addWidget(m_dns);
    }

    // The old card is taken out of the layout, hidden at once and deleted later, so a tile whose
    // tap led to this refresh is not destroyed while its handler is still running.
    auto *card = new AppCard(rows, {});
    QLayout *own = layout();
    while (QLayoutItem *item = own->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    own->addWidget(card);
    card->show(); // at once: the home screen measures the panel next
}

// While idle or failed, the protocol page opens directly. Otherwise the user is asked first.
void VpnControlPanel::onProtocolTap()
{
    const ReqStatus status = m_controller.vpnStatus();
    if (status == ReqStatus::INITIAL || status == ReqStatus::FAILED) {
        Navigator::instance().pushNamed(QStringLiteral("/PROTOCOL_ROUTE"));
        return;
    }
    MainController *controller = &m_controller;
    AppDialogs::showConfirmationDialog(
        Localization::tr(QStringLiteral("changeVpnMessage"), {Localization::tr(QStringLiteral("homeProtocol"))}),
        Localization::tr(QStringLiteral("disconnect")),
        [controller] {
            // The connection may have ended by itself while the dialog was open.
            const ReqStatus now = controller->vpnStatus();
            if (now == ReqStatus::LOADING || now == ReqStatus::SUCCESS) {
                ToggleVpnOptions stop;
                stop.forceStop = true;
                startDetached(logUi(), controller->toggleVpn(stop), QStringLiteral("toggleVpn"));
            } else {
                FetchDataOptions refresh;
                refresh.navigate = false;
                refresh.showLoading = false;
                refresh.refreshServers = true;
                startDetached(logUi(), controller->fetchData(refresh), QStringLiteral("fetchData"));
            }
            AppDialogs::closeDialog();
            Navigator::instance().pushNamed(QStringLiteral("/PROTOCOL_ROUTE"));
        },
        AppFonts::s15());
}

void VpnControlPanel::onConnectionTap()
{
    // Counts the opening, refreshes the servers in the background with no navigation or loading
    // indicator, and opens node selection at once, so that page appears before the fetch ends.
    m_controller.countServerListOpened();
    FetchDataOptions refresh;
    refresh.navigate = false;
    refresh.showLoading = false;
    refresh.refreshServers = true;
    startDetached(logUi(), m_controller.fetchData(refresh), QStringLiteral("fetchData"));
    Navigator::instance().pushNamed(QStringLiteral("/NODE_SELECTION_ROUTE"));
}

} // namespace velmorant
