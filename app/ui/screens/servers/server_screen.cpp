#include "ui/screens/servers/server_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "core/utils/country/countries.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/utils/language_text.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_parts.h"
#include "ui/screens/servers/server_stats_dialog.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/refresh_rotatable_icon.h"
#include "ui/widgets/show_image_by_type.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>
#include <QVBoxLayout>

namespace velmorant {

namespace {

constexpr int kDot = 17;
constexpr int kSpeedArea = 36;

QString text(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

// A tag's label: its translation for the language, else its "en" entry, else
// the tag's "name" or nothing.
QString tagLabel(const json::Json &tag)
{
    if (!tag.is_object())
        return tag.is_string() ? QString::fromStdString(tag.get<std::string>()) : QString();
    std::optional<json::Json> translations;
    if (auto found = tag.find("translations"); found != tag.end())
        translations = *found;
    if (const auto label = translatedText(translations))
        return *label;
    if (auto name = tag.find("name"); name != tag.end() && name->is_string())
        return QString::fromStdString(name->get<std::string>());
    return {};
}

QStringList tagLabels(const VpnService &server)
{
    QStringList labels;
    if (server.tags && server.tags->is_array())
        for (const json::Json &tag : *server.tags)
            if (const QString label = tagLabel(tag); !label.isEmpty())
                labels << label;
    return labels;
}

QFont chipFont()
{
    return AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(10), 800);
}

// The forward arrow, turned to point down while its section is open, in
// either reading direction.
QPixmap sectionArrow(bool expanded, bool rightToLeft)
{
    const int side = static_cast<int>(std::lround(ScreenUtil::r(15)));
    const QPixmap arrow = assetPixmap(QStringLiteral("assets/images/ic_move.svg"), QSize(side, side));
    const double angle = expanded ? 90 : (rightToLeft ? 180 : 0);
    return angle == 0 ? arrow : arrow.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 40);"));
    return line;
}

} // namespace

// --- TagChips ---

TagChips::TagChips(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tagChips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TagChips::setLabels(QStringList labels)
{
    if (labels == m_labels)
        return;
    m_labels = std::move(labels);
    setVisible(!m_labels.isEmpty());
    updateGeometry();
    update();
}

QList<QRect> TagChips::layoutFor(int width) const
{
    const QFontMetrics metrics(chipFont());
    constexpr int gap = 4;
    constexpr int padding = 10;
    QList<QRect> boxes;
    int x = 0;
    int y = 0;
    for (const QString &label : m_labels) {
        const int chip = std::min(metrics.horizontalAdvance(label) + 2 * padding, std::max(width, 1));
        if (x > 0 && x + chip > width) {
            x = 0;
            y += kHeight + gap;
        }
        boxes << QRect(x, y, chip, kHeight);
        x += chip + gap;
    }
    if (layoutDirection() == Qt::RightToLeft)
        for (QRect &box : boxes)
            box.moveLeft(width - box.right() - 1);
    return boxes;
}

int TagChips::heightForWidth(int width) const
{
    const QList<QRect> boxes = layoutFor(width);
    return boxes.isEmpty() ? 0 : boxes.last().bottom() + 1;
}

QSize TagChips::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    int width = 0;
    for (const QString &label : m_labels)
        width += metrics.horizontalAdvance(label) + 24;
    return {std::min(width, 200), heightForWidth(200)};
}

void TagChips::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = chipFont();
    const QList<QRect> boxes = layoutFor(width());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(boxes[i], kHeight / 2.0, kHeight / 2.0);
        painter.setFont(font);
        painter.setPen(QColor(0x23, 0x23, 0x23));
        const QString label = QFontMetrics(font).elidedText(m_labels[i], Qt::ElideRight, boxes[i].width() - 12);
        painter.drawText(boxes[i], Qt::AlignCenter, label);
    }
}

// --- ServerRow ---

ServerRow::ServerRow(std::function<void()> onTap, std::function<void()> onSpeed, QWidget *parent)
    : RippleSurface(parent)
{
    setObjectName(QStringLiteral("serverRow"));
    setOnTap(std::move(onTap));
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(10);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(6);
    m_chips = new TagChips;
    m_chips->hide();
    m_texts->addWidget(m_chips);
    row->addLayout(m_texts, 1);
    // A round area of its own: its tap does not count as the row's.
    m_speed = new RoundIconButton(QStringLiteral("assets/images/ic_speed.svg"), kSpeedArea,
                                  static_cast<int>(std::lround(ScreenUtil::r(20))), std::move(onSpeed));
    m_speed->setObjectName(QStringLiteral("speedIcon"));
    row->addWidget(m_speed, 0, Qt::AlignVCenter);
}

std::optional<QColor> ServerRow::dotColor() const
{
    if (auto *dot = qobject_cast<CircleBadge *>(m_dot))
        return dot->color();
    return std::nullopt;
}

void ServerRow::setServer(const VpnService &server)
{
    m_server = server;
    const QString language = SharedStore::getLanguage();
    const QStringList labels = tagLabels(server);
    const QString key = language + QLatin1Char('\n') + text(server.name) + QLatin1Char('\n') +
                        text(server.statusColor) + QLatin1Char('\n') + labels.join(QLatin1Char('\n'));
    if (key == m_key)
        return;
    m_key = key;

    delete m_dot;
    m_dot = nullptr;
    if (server.statusColor) {
        m_dot = new CircleBadge(serviceColor(text(server.statusColor)), CircleBadge::Mark::None, kDot);
        m_dot->setObjectName(QStringLiteral("statusDot"));
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_dot, 0, Qt::AlignVCenter);
    }
    m_shownName = StringExt::toSpecificLanguage(text(server.name), language);
    delete m_name;
    m_name = new CustomEmojiText(m_shownName, AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(13), 500), Qt::white);
    m_name->setObjectName(QStringLiteral("serverName"));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_texts->insertWidget(0, m_name);
    m_name->show(); // at once, not a turn later: no frame without the name
    m_chips->setLabels(labels);
}

// --- ServerExpansionList ---

ServerExpansionList::ServerExpansionList(const CountryServices &country, const std::optional<VpnService> &selected,
                                         ServerTap onTap, SpeedTap onSpeed, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onSpeed(std::move(onSpeed))
{
    setObjectName(QStringLiteral("serverSection"));
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *headerContent = new QWidget;
    auto *headerRow = new QHBoxLayout(headerContent);
    headerRow->setContentsMargins(12, 10, 12, 10);
    headerRow->setSpacing(12);
    auto *iconHolder = new QWidget;
    iconHolder->setFixedSize(30, 30);
    m_headerRow = new QVBoxLayout(iconHolder);
    m_headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(iconHolder);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("countryName"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(17), 600));
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    headerRow->addWidget(m_title, 1);
    m_arrow = new QLabel;
    m_arrow->setObjectName(QStringLiteral("sectionArrow"));
    headerRow->addWidget(m_arrow);
    for (QWidget *child : {iconHolder, static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_header = new AppCardRipple(headerContent, [this] { setExpanded(!m_expanded); });
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_header);

    m_children = new QWidget;
    m_childRows = new QVBoxLayout(m_children);
    m_childRows->setContentsMargins(0, 0, 0, 4);
    m_childRows->setSpacing(0);
    m_childRows->addWidget(divider());
    column->addWidget(m_children);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(inner, {}));

    m_expanded = isSelected(country, selected);
    setCountry(country);
    setExpanded(m_expanded);
}

bool ServerExpansionList::isSelected(const CountryServices &country, const std::optional<VpnService> &selected)
{
    if (!selected || !hasServers(country))
        return false;
    return std::any_of(country.servers->begin(), country.servers->end(),
                       [&](const VpnService &server) { return text(server.id) == text(selected->id); });
}

QString ServerExpansionList::title() const
{
    return m_title->text();
}

void ServerExpansionList::setCountry(const CountryServices &country)
{
    m_country = country;
    const QString address = text(country.iconPath);
    if (!m_icon || address != m_iconAddress) {
        delete m_icon;
        m_iconAddress = address;
        m_icon = new ShowImageByType(address);
        m_icon->setFixedSize(30, 30);
        m_headerRow->addWidget(m_icon);
    }
    if (MainController *main = registeredMainController())
        m_title->setText(main->getCountryName(&country));

    // Built rows follow the new data; a section never opened has none to follow.
    const std::size_t count = serverCount();
    while (m_rows.size() > count) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setServer(m_country.servers->at(i));
    if (m_rowsBuilt)
        buildRows();
    setExpanded(m_expanded); // the arrow follows the reading direction
}

std::size_t ServerExpansionList::serverCount() const
{
    return m_country.servers ? m_country.servers->size() : 0;
}

const std::vector<ServerRow *> &ServerExpansionList::rows()
{
    buildRows();
    return m_rows;
}

void ServerExpansionList::buildRows()
{
    m_rowsBuilt = true;
    const std::size_t count = serverCount();
    while (m_rows.size() < count) {
        const std::size_t index = m_rows.size();
        auto *row = new ServerRow([this, index] { m_onTap(m_country.servers->at(index)); },
                                  [this, index] { m_onSpeed(m_country, m_country.servers->at(index)); });
        m_childRows->addWidget(row);
        m_rows.push_back(row);
        row->setServer(m_country.servers->at(index));
    }
}

void ServerExpansionList::setExpanded(bool expanded)
{
    m_expanded = expanded;
    if (expanded)
        buildRows();
    m_children->setVisible(expanded);
    m_arrow->setPixmap(sectionArrow(expanded, isRightToLeft()));
}

// --- ServerScreen ---

ServerScreen::ServerScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("ServerScreen"));
    m_main = registeredMainController();
    if (m_main)
        follow(m_main.data(), &MainController::changed);

    RefreshRotatableIcon::Options refresh;
    refresh.loading = m_main && m_main->manualRefreshStatus == ReqStatus::LOADING;
    m_refresh = new RefreshRotatableIcon(refresh);
    m_refresh->setObjectName(QStringLiteral("refreshIcon"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(std::lround(ScreenUtil::h(12))));

    auto *fastestContent = new QWidget;
    auto *fastestRow = new QHBoxLayout(fastestContent);
    fastestRow->setContentsMargins(12, 10, 12, 10);
    fastestRow->setSpacing(12);
    auto *flash = new QLabel;
    flash->setPixmap(assetPixmap(QStringLiteral("assets/images/ic_flash.png"), QSize(30, 30)));
    fastestRow->addWidget(flash);
    m_fastestLabel = new QLabel;
    m_fastestLabel->setTextFormat(Qt::PlainText);
    m_fastestLabel->setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(17), 600));
    m_fastestLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    fastestRow->addWidget(m_fastestLabel, 1);
    auto *arrow = new AppArrow;
    fastestRow->addWidget(arrow);
    for (QWidget *child : {static_cast<QWidget *>(flash), static_cast<QWidget *>(m_fastestLabel),
                           static_cast<QWidget *>(arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *fastestTap = new AppCardRipple(fastestContent, [] {
        Navigator::instance().pushNamed(QStringLiteral("/FAST_CONNECT_ROUTE"));
    });
    fastestTap->setFocusPolicy(Qt::StrongFocus);
    m_fastest = new AppCard(fastestTap, {});
    m_fastest->setObjectName(QStringLiteral("fastestEntry"));
    column->addWidget(m_fastest);

    auto *sections = new QWidget;
    m_sectionColumn = new QVBoxLayout(sections);
    m_sectionColumn->setContentsMargins(0, 0, 0, 0);
    m_sectionColumn->setSpacing(static_cast<int>(std::lround(ScreenUtil::h(10))));
    m_sectionColumn->addStretch();
    m_list = transparentScroll(sections, QStringLiteral("serverList"));
    column->addWidget(m_list, 1);

    m_scaffold = backPage(this, QStringLiteral("serverTitle"), body, m_refresh);
    updateView();
}

void ServerScreen::updateView()
{
    if (!m_main)
        return;
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("serverTitle")));
    m_fastestLabel->setText(Localization::tr(QStringLiteral("fastestConnection")));
    m_refresh->setLoading(m_main->manualRefreshStatus == ReqStatus::LOADING);

    const std::optional<VpnService> &selected = m_main->selectedVpnService;
    const std::optional<ProtocolType> family = selected ? selected->protocolType : std::nullopt;
    m_fastest->setVisible((family == ProtocolType::v2ray_protocol || family == ProtocolType::singbox_protocol) &&
                          !hasEmptyUsername());

    std::vector<CountryServices> countries;
    if (m_main->selectedProtocol && m_main->selectedProtocol->countries)
        for (const CountryServices &country : *m_main->selectedProtocol->countries)
            if (hasServers(country))
                countries.push_back(country);
    while (m_sections.size() > countries.size()) {
        delete m_sections.back();
        m_sections.pop_back();
    }
    for (std::size_t i = 0; i < countries.size(); ++i) {
        if (i < m_sections.size()) {
            m_sections[i]->setCountry(countries[i]);
            continue;
        }
        auto *section = new ServerExpansionList(
            countries[i], selected, [this](const VpnService &server) { onServerTapped(server); },
            [this](const CountryServices &country, const VpnService &server) { onSpeedTapped(country, server); });
        m_sectionColumn->insertWidget(static_cast<int>(i), section);
        m_sections.push_back(section);
    }
}

void ServerScreen::onServerTapped(const VpnService &server)
{
    MainController *main = m_main.data();
    // The page goes first: what the reconnect may ask (a dialog) then stands
    // over the page below instead of being taken for this page's back.
    Navigator::instance().pop();
    if (!main)
        return;
    const std::optional<VpnService> &selected = main->selectedVpnService;
    if (selected && text(selected->id) == text(server.id))
        return;
    if (main->vpnStatus == ReqStatus::SUCCESS) {
        ToggleVpnOptions reconnect;
        reconnect.reconnect = true;
        startDetached(main->toggleVpn(reconnect), QStringLiteral("reconnect to the chosen server"));
    }
    SharedStore::setIsCurrentConfigFastest(false);
    SharedStore::setIsCurrentConfigBalancerFastest(false);
    main->setVpnService(server);
}

void ServerScreen::onSpeedTapped(const CountryServices &country, const VpnService &server)
{
    if (!m_main)
        return;
    m_main->selectedServerPing = 0;
    const QString name = m_main->getCountryName(&country);
    const std::optional<QString> code = country.code ? std::optional(text(country.code)) : std::nullopt;
    const QString alpha2 = Countries::byAlpha3Code(code).alpha2Code.value_or(QString()).toLower();
    AppDialogs::showVpnServiceStatsDialog(this, name, alpha2, server);
    startSingleServerTest(*m_main, server);
}

} // namespace velmorant
