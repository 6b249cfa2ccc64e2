/*
 * Builds the settings page: a scrolling column of five rows (devices, language, adapter, domain
 * rules and DNS) inside the standard frame. updateView fills every row's texts from localization
 * and the shared store, and the constructor hands both controllers' changed signals to follow.
 * Rows open bottom sheets or push named routes; the devices row first hands the account's device
 * list to the main controller. settingsShowsDnsRow decides on each refresh whether the DNS row is
 * shown.
 */
#include "ui/screens/settings/settings_screen.h"

#include "core/plugin_port/dns_presets.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_sheets.h"
#include "ui/widgets/app_scaffold.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Walks the login response down to the user, returning null at the first missing link, so callers
// check one pointer.
const User *accountOf(const MainController *main)
{
    if (!main || !main->loginRp() || !main->loginRp()->data || !main->loginRp()->data->user)
        return nullptr;
    return &*main->loginRp()->data->user;
}

} // namespace

// Hidden for child protection, when no server is selected, or when the server is ready to apply;
// beyond that only singbox, or v2ray on Windows 10 and later, shows it. A v2ray server on an older
// Windows or an unknown protocol gives false.
bool settingsShowsDnsRow(const MainController &main)
{
    const User *account = accountOf(&main);
    if (account && account->isChildProtectionEnabled.value_or(false))
        return false;
    if (!main.selectedVpnService())
        return false;
    const VpnService &server = *main.selectedVpnService();
    if (server.isReadyToApply.value_or(false))
        return false;
    const ProtocolType type = server.protocolType.value_or(ProtocolType::unknown);
    return type == ProtocolType::singbox_protocol || (type == ProtocolType::v2ray_protocol && !isWindowsOlderThan10());
}

SettingsScreen::SettingsScreen(MainController *main, SettingsController *settings, QWidget *parent)
    : AppScreen(parent), m_main(main), m_settings(settings)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    if (main)
        follow(main, &MainController::changed);
    if (settings)
        follow(settings, &SettingsController::changed);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("settingsRows"));
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Rows start with empty texts; updateView at the end of the constructor fills them.
    m_devices = new CustomListTile(
        {}, {}, [this] { openDevices(); }, rows);
    m_devices->setObjectName(QStringLiteral("devicesRow"));
    m_language = new CustomListTile(
        {}, {},
        [this] {
            if (m_settings)
                showChangeLanguageBottomSheet(this, *m_settings);
        },
        rows);
    m_language->setObjectName(QStringLiteral("languageRow"));
    // No check value, so this row shows the arrow and only a press opens the sheet.
    m_adapter = new CustomListTilePopupMenu(
        {}, {}, std::nullopt, {},
        [this](QPointF) {
            if (m_settings)
                showInterfaceAdapterBottomSheet(this, *m_settings);
        },
        rows);
    m_adapter->setObjectName(QStringLiteral("adapterRow"));
    // The check box only shows the switch; the rules screen changes it.
    const auto openRules = [] { Navigator::instance().pushNamed(QStringLiteral("/DOMAIN_RULE_SET_ROUTE")); };
    m_rules = new CustomListTilePopupMenu(
        {}, {}, SharedStore::isDirectDomain(),
        [this, openRules](bool) {
            m_rules->setCheckValue(SharedStore::isDirectDomain()); // the click flipped only the picture
            openRules();
        },
        [openRules](QPointF) { openRules(); }, rows);
    m_rules->setObjectName(QStringLiteral("domainRulesRow"));
    m_dns = new CustomListTile(
        {}, {}, [] { Navigator::instance().pushNamed(QStringLiteral("/DNS_SCREEN_ROUTE")); }, rows);
    m_dns->setObjectName(QStringLiteral("dnsRow"));
    for (QWidget *row :
         {static_cast<QWidget *>(m_devices), static_cast<QWidget *>(m_language), static_cast<QWidget *>(m_adapter),
          static_cast<QWidget *>(m_rules), static_cast<QWidget *>(m_dns)})
        column->addWidget(row);
    // The stretch keeps the rows at the top when they are shorter than the view.
    column->addStretch();

    QScrollArea *scroll = clearScrollArea(rows);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scaffold = fillWithFrame(this, Localization::tr(QStringLiteral("settingsTitle")), scroll);
    updateView();
}

void SettingsScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("settingsTitle")));
    m_devices->setTexts(Localization::tr(QStringLiteral("settingsManageDevices")),
                        Localization::tr(QStringLiteral("settingsManageDevicesDescription")));
    m_language->setTexts(Localization::tr(QStringLiteral("settingsAppLanguage")),
                         Localization::tr(QStringLiteral("settingsLanguageName")));
    m_adapter->setTexts(Localization::tr(QStringLiteral("adapterInterfaceTitle")),
                        SharedStore::getInterfaceAdapter() == InterfaceAdapterMode::TUNNEL
                            ? Localization::tr(QStringLiteral("tunnel"))
                            : Localization::tr(QStringLiteral("proxy")));
    m_rules->setTexts(Localization::tr(QStringLiteral("domainRuleSet")),
                      Localization::tr(QStringLiteral("domainRuleSetDes")));
    // Re-read on every refresh so the box follows changes made on the rules screen.
    m_rules->setCheckValue(SharedStore::isDirectDomain());
    const bool dns = m_main && settingsShowsDnsRow(*m_main);
    if (dns) {
        const std::vector<DnsPreset> presets = getDns([](const QString &key) { return Localization::tr(key); });
        // The subtitle is the name of the preset at the stored selection's index.
        m_dns->setTexts(Localization::tr(QStringLiteral("changeDns")),
                        presets.at(static_cast<std::size_t>(dnsPresetIndex(SharedStore::getSelectedDns()))).name);
    }
    // Hidden rather than removed, so the row keeps its place when it comes back.
    m_dns->setVisible(dns);
}

void SettingsScreen::openDevices()
{
    if (m_main) {
        if (const User *account = accountOf(m_main)) {
            // An account without devices returns before the navigation, so nothing opens.
            if (!account->devices || account->devices->empty())
                return; // no device to show
            OverflowDevices list;
            list.devices = *account->devices;
            m_main->openAccountDevices(std::move(list));
        } else {
            // No dashboard yet: an empty list rather than an earlier refusal's devices.
            m_main->openAccountDevices(OverflowDevices{});
        }
    }
    // Reached after the list has been set, and also without a main controller, when no list is
    // handed over.
    Navigator::instance().pushNamed(QStringLiteral("/DEVICES_SCREEN"));
}

} // namespace velmorant
