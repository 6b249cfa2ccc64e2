/*
 * Builds a dialog layer that shows one server's details (country, quality, delay test, address and
 * provider compatibility) in a two-column table, drawn over a blurred picture of the page behind
 * it. The constructor adds each row through addRow, which stores the translated label and keeps
 * the value widget under its untranslated key for valueOf. The delay row is a stacked widget whose
 * page follows the controller's reported ping and is refreshed on each `changed` signal.
 * showVpnServiceStatsDialog opens the layer through the dialog host and keeps it the size of its
 * parent through eventFilter, and a press outside the card and badge dismisses it.
 */
#include "ui/screens/servers/server_stats_dialog.h"

#include "ui/app_state.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "data/models/rp/login_rp/config_extensions.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/utils/language_text.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"
#include "ui/screens/app_screen.h"
#include "ui/screens/screen_parts.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/control_support.h"

#include <QEvent>
#include <QGridLayout>
#include <QHostAddress>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <stdexcept>

namespace velmorant {

namespace {

// The same ink as the `#232323` in inkLabel's style sheet, for painted parts such as the spinner
// and the retry icon.
const QColor kInk(0x23, 0x23, 0x23);
// The badge's diameter in pixels; the card's top margin leaves half of it plus 12, because the
// badge hangs half over the card's upper edge.
constexpr int kBadge = 64;
constexpr int kCardRadius = 24;

// An absent value reads as an empty string, so callers need no check.
QString textOf(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

// Plain text, so a name holding markup characters shows as typed; weight 500 unless asked
// otherwise.
QLabel *inkLabel(const QString &value, int weight = 500)
{
    auto *label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(14), weight));
    label->setStyleSheet(QStringLiteral("color: #232323; background: transparent;"));
    return label;
}

// A small turning arc while a test runs.
class Spinner : public QWidget {
public:
    // One turn every 900 ms; a loop count of -1 repeats it without end, and each new angle
    // repaints.
    explicit Spinner(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("delaySpinner"));
        setFixedSize(18, 18);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(900);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // The animation runs only while shown; a stacked page that is not current is hidden, so its
    // spinner stops repainting.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, counted anticlockwise; negating turns the
        // arc clockwise, e.g. value 90 gives start -1440, i.e. -90°, with a 270° arc leaving a 90°
        // gap.
        const int start = static_cast<int>(-m_turn.currentValue().toDouble() * 16);
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), start, 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

// Widgets pack from the start side at their own size, with the trailing stretch taking the spare
// width.
QWidget *rowOf(std::initializer_list<QWidget *> widgets, int spacing = 6)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch();
    return row;
}

// The page behind, made soft: shrunk, then stretched back smoothly.
QPixmap blurred(const QPixmap &source, int factor)
{
    // A null source gives a null result, which paintEvent skips.
    if (source.isNull())
        return {};
    // E.g. a 390×844 page at factor 6 shrinks to 65×140; expandedTo keeps at least 1×1 when the
    // factor exceeds a side.
    const QSize small = (source.size() / factor).expandedTo(QSize(1, 1));
    return source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The dashboard's provider with that icon code, or null.
const ISP *providerOf(const MainController *main, const std::string &code)
{
    // A missing link anywhere in the chain means no provider.
    if (!main || !main->loginRp() || !main->loginRp()->data || !main->loginRp()->data->simIsps)
        return nullptr;
    for (const ISP &isp : *main->loginRp()->data->simIsps)
        if (isp.iconCode == code)
            return &isp;
    return nullptr;
}

// The server's host: the one its configuration names, else its own address
// (the service may send the host there only).
QString hostOf(const VpnService &server)
{
    // A host that is blank after trimming counts as absent, so the server's address is used
    // instead.
    const QString configured = textOf(server.config.host).trimmed();
    return configured.isEmpty() ? textOf(server.address).trimmed() : configured;
}

// The first address the host resolves to; an address resolves to itself, so
// it shows at once, with no empty row meanwhile.
QCoro::Task<void> showAddress(QPointer<QLabel> label, QString host)
{
    // QHostAddress parses only literal IPv4 or IPv6 text; anything else is null and needs a
    // look-up. The QPointer check matters because the dialog may close first.
    if (const QHostAddress literal(host); !literal.isNull()) {
        if (label)
            label->setText(Localization::digits(literal.toString()));
        co_return;
    }
    // The label may be destroyed while the look-up waits, hence the second check.
    const QString address = co_await getIpFromHost(host);
    if (label)
        label->setText(Localization::digits(address));
}

} // namespace

// Tests just this server, detached so the caller does not wait for the result.
void startSingleServerTest(MainController &main, const VpnService &server)
{
    RealPingDelayOptions options;
    options.vpnService = server;
    startDetached(logUi(), main.handleServerRealPingDelay(options), QStringLiteral("single-server delay test"));
}

// The backdrop is captured once here, so the blur shows the page as it was when the dialog opened:
// a light blur for the whole area, a strong one behind the card, and the page's position in the
// window so paintEvent can align both.
VpnServiceStatsDialog::VpnServiceStatsDialog(QString countryName, QString countryCode, VpnService server,
                                             QWidget *backdrop)
    : Layer(Placement::Free), m_server(std::move(server)), m_countryCode(std::move(countryCode))
{
    setObjectName(QStringLiteral("VpnServiceStatsDialog"));
    setBackground(Qt::transparent);
    m_main = registeredMainController();
    if (backdrop) {
        const QPixmap page = backdropPicture(backdrop);
        m_backdrop = blurred(page, 6);
        m_strongBackdrop = blurred(page, 14);
        m_backdropOffset = backdrop->mapTo(backdrop->window(), QPoint());
    }

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("statsCard"));
    auto *column = new QVBoxLayout(m_card);
    // The top margin of kBadge / 2 + 12 = 44 keeps the name clear of the badge's lower half.
    column->setContentsMargins(20, kBadge / 2 + 12, 20, 24);
    column->setSpacing(10);
    auto *name = new CustomEmojiText(Localization::digits(textOf(m_server.name)),
                                     AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(17), 900), Qt::black);
    name->setObjectName(QStringLiteral("statsServerName"));
    column->addWidget(name);
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 45);"));
    column->addWidget(rule);

    auto *table = new QWidget;
    m_table = new QGridLayout(table);
    m_table->setContentsMargins(0, 0, 0, 0);
    m_table->setHorizontalSpacing(10);
    m_table->setVerticalSpacing(10);
    // Labels take two fifths of the spare width and values three fifths; column 1 is the one-pixel
    // rule.
    m_table->setColumnStretch(0, 2);
    m_table->setColumnStretch(2, 3);
    column->addWidget(table);
    column->addStretch();

    // Rows stack in the order addRow is called: country always first, compatibility always last.
    addRow(QStringLiteral("country"), inkLabel(countryName));

    // The quality row appears only with status translations; without a status colour the dot is
    // transparent, so the text keeps its place.
    if (m_server.statusColorTranslations) {
        const QColor colour = m_server.statusColor ? serviceColor(textOf(m_server.statusColor)) : QColor(Qt::transparent);
        auto *quality = inkLabel(translatedText(m_server.statusColorTranslations).value_or(QString()));
        addRow(QStringLiteral("quality"), rowOf({new CircleBadge(colour, CircleBadge::Mark::None, 12), quality}));
    }

    // Only singbox and v2ray servers whose configuration has a proxy outbound get a ping row; for
    // the others m_delay stays null and updateDelay returns at once.
    const bool tested = m_server.protocolType == ProtocolType::singbox_protocol
                        || m_server.protocolType == ProtocolType::v2ray_protocol;
    if (tested && ConfigExts::isConfigHaveProxyOutbound(m_server.config)) {
        // Pages are added in the order spinner, number with unit, retry, which must match the
        // Waiting, Result and Retry indices used by updateDelay.
        m_delay = new QStackedWidget;
        m_delay->setObjectName(QStringLiteral("delayValue"));
        m_delay->addWidget(rowOf({new Spinner}));
        m_delayNumber = inkLabel(QString(), 700);
        m_delayNumber->setObjectName(QStringLiteral("delayNumber"));
        m_delayNumber->setWordWrap(false);
        auto *unit = inkLabel(QStringLiteral("ms"));
        unit->setWordWrap(false);
        // The unit stays right of the number: first in a mirrored row.
        m_delay->addWidget(Localization::isRightToLeft() ? rowOf({unit, m_delayNumber}, 3)
                                                         : rowOf({m_delayNumber, unit}, 3));
        m_retry = new RoundIconButton(
            QStringLiteral("assets/images/ic_refresh_rounded.svg"), 28, 22,
            [this] {
                // The order matters: the controller is told to await a delay, then the test
                // starts, then updateDelay shows the controller's state at once rather than
                // waiting for its next change.
                if (!m_main)
                    return;
                m_main->awaitServerDelay();
                startSingleServerTest(*m_main, m_server);
                updateDelay();
            },
            kInk);
        m_retry->setObjectName(QStringLiteral("delayRetry"));
        m_delay->addWidget(rowOf({m_retry}));
        m_delay->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // A height of 28, the retry button's size, keeps the rows below still when the page
        // switches.
        m_delay->setFixedHeight(28);
        addRow(QStringLiteral("ping"), m_delay);
        if (m_main)
            connect(m_main, &MainController::changed, this, &VpnServiceStatsDialog::updateDelay);
        updateDelay();
    }

    // The address row appears only with an IP type: "static" resolves the host, "dynamic" shows
    // translated text, and any other kind leaves the value empty.
    if (m_server.ipType) {
        m_address = inkLabel(QString());
        m_address->setObjectName(QStringLiteral("addressValue"));
        const QString kind = textOf(m_server.ipType).toLower();
        if (kind == QLatin1String("static"))
            startDetached(logUi(), showAddress(m_address, hostOf(m_server)), QStringLiteral("server address look-up"));
        else if (kind == QLatin1String("dynamic"))
            m_address->setText(translatedText(m_server.ipTypeTranslations).value_or(QString()));
        addRow(QStringLiteral("ip"), m_address);
    }

    auto *providers = new QWidget;
    providers->setObjectName(QStringLiteral("providerLines"));
    auto *lines = new QVBoxLayout(providers);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    // isps maps provider codes to whether the server suits them; a value that is not a boolean
    // counts as not suited. The compatibility row is added even when no line results.
    if (m_server.isps && m_server.isps->is_object())
        for (const auto &[code, suits] : m_server.isps->items()) {
            const ISP *isp = providerOf(m_main, code);
            if (!isp)
                continue; // a provider the dashboard does not list takes no room
            const bool ok = suits.is_boolean() && suits.get<bool>();
            // A green check for a suited provider, a red minus otherwise.
            auto *line = rowOf({new CircleBadge(ok ? QColor(0x2E, 0xA0, 0x43) : QColor(0xD3, 0x2F, 0x2F),
                                                ok ? CircleBadge::Mark::Check : CircleBadge::Mark::Minus, 16),
                                inkLabel(translatedText(isp->langs).value_or(QString()))});
            line->setObjectName(QStringLiteral("provider_") + QString::fromStdString(code));
            lines->addWidget(line);
        }
    addRow(QStringLiteral("compatibility"), providers);
}

void VpnServiceStatsDialog::addRow(const QString &key, QWidget *value)
{
    // The next free grid row is the count of rows so far.
    const int row = static_cast<int>(m_rowLabels.size());
    auto *label = inkLabel(Localization::tr(key), 400);
    label->setObjectName(QStringLiteral("label_") + key);
    // Sides by the dialog's direction, not the text's: an address or a Latin
    // name has no right-to-left letter and would go to the far side.
    const bool mirrored = Localization::isRightToLeft();
    // AlignAbsolute makes Left and Right literal sides, so labels and values both hug the middle
    // rule; e.g. left to right, labels align right and values left.
    label->setAlignment(Qt::AlignAbsolute | (mirrored ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    m_table->addWidget(label, row, 0);
    auto *rule = new QWidget;
    rule->setFixedWidth(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 60);"));
    m_table->addWidget(rule, row, 1);
    // Only plain labels are aligned here; composite rows rely on their own layout's trailing
    // stretch.
    if (auto *text = qobject_cast<QLabel *>(value))
        text->setAlignment(Qt::AlignAbsolute | (mirrored ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // A name set earlier, such as delayValue or addressValue, is kept; otherwise the value becomes
    // value_<key>.
    value->setObjectName(value->objectName().isEmpty() ? QStringLiteral("value_") + key : value->objectName());
    m_table->addWidget(value, row, 2);
    // Translated text is kept for the labels, while values are looked up by the untranslated key.
    m_rowLabels << Localization::tr(key);
    m_values.insert(key, value);
}

QWidget *VpnServiceStatsDialog::valueOf(const QString &key) const
{
    // An unknown key, or a row that was never added, gives null.
    return m_values.value(key, nullptr);
}

void VpnServiceStatsDialog::updateDelay()
{
    if (!m_delay || !m_main)
        return;
    // The reported ping chooses the page: 0 shows the spinner, a positive value such as 143 shows
    // "143" in local digits with the unit, and a negative value shows the retry button.
    const int ping = m_main->selectedServerPing();
    if (ping == 0) {
        m_delay->setCurrentIndex(Waiting);
    } else if (ping > 0) {
        m_delayNumber->setText(Localization::digits(QString::number(ping)));
        m_delay->setCurrentIndex(Result);
    } else {
        m_delay->setCurrentIndex(Retry);
    }
}

QRect VpnServiceStatsDialog::cardRect() const
{
    // A negative height from the layout counts as 0, and the card never exceeds three quarters of
    // the dialog; e.g. a dialog 800 high whose layout wants 700 gets a card from y 200 to 800.
    const int wanted = m_card->layout()->totalHeightForWidth(width());
    const int height = std::min(std::max(wanted, 0), this->height() * 3 / 4);
    return {0, this->height() - height, width(), height};
}

QRect VpnServiceStatsDialog::badgeRect() const
{
    const QRect card = cardRect();
    // Centred across the width with its middle on the card's top edge; e.g. at width 390 the
    // badge's left is 163 and its top is 32 above the card.
    return {(width() - kBadge) / 2, card.top() - kBadge / 2, kBadge, kBadge};
}

void VpnServiceStatsDialog::resizeEvent(QResizeEvent *event)
{
    Layer::resizeEvent(event);
    // The card depends on both width and height, so it is placed again on each resize.
    m_card->setGeometry(cardRect());
}

bool VpnServiceStatsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog covers the whole window: it follows the size of what holds it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return Layer::eventFilter(watched, event);
}

void VpnServiceStatsDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The backdrop was taken at m_backdropOffset in window coordinates; subtracting the dialog's
    // own window position lines it up, e.g. a page at (0, 60) under a dialog at (0, 0) is drawn at
    // (0, 60).
    const QPoint origin = m_backdropOffset - mapTo(window(), QPoint());
    if (!m_backdrop.isNull())
        painter.drawPixmap(origin, m_backdrop);
    painter.fillRect(rect(), QColor(0, 0, 0, 70));

    const QRect card = cardRect();
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    // The rounded rectangle joined with a plain one over the lower half leaves only the top
    // corners round; winding fill and simplified merge them into one outline, and the +1 covers
    // rounding of odd heights.
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    shape.addRect(QRect(card.left(), card.center().y(), card.width(), card.height() / 2 + 1));
    shape = shape.simplified();
    painter.save();
    // Clipping confines the strong blur and the translucent white to the card's shape.
    painter.setClipPath(shape);
    if (!m_strongBackdrop.isNull())
        painter.drawPixmap(origin, m_strongBackdrop);
    painter.fillPath(shape, QColor(255, 255, 255, 215));
    painter.restore();

    // The image slot over the card's upper edge: the country's two-letter code.
    const QRect badge = badgeRect();
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge);
    painter.setPen(kInk);
    painter.setFont(AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(18), 800));
    painter.drawText(badge, Qt::AlignCenter, m_countryCode.toUpper());
}

void VpnServiceStatsDialog::mousePressEvent(QMouseEvent *event)
{
    // The press is always accepted so it never reaches the page beneath; the badge is tested as a
    // circle, so a press in its square's corners above the card dismisses.
    const QPoint at = event->position().toPoint();
    QPainterPath badge;
    badge.addEllipse(badgeRect());
    event->accept();
    if (!cardRect().contains(at) && !badge.contains(at))
        done(Dismissed);
}

void AppDialogs::showVpnServiceStatsDialog(QWidget *context, const QString &countryName, const QString &countryCode,
                                           const VpnService &server)
{
    // The context widget also serves as the backdrop; the host takes ownership of the layer. The
    // first geometry is set here because the filter only reacts to later resizes.
    auto dialog = std::make_unique<VpnServiceStatsDialog>(countryName, countryCode, server, context);
    Layer *open = AppState::dialogHost().open(std::move(dialog));
    open->parentWidget()->installEventFilter(open);
    open->setGeometry(open->parentWidget()->rect());
}

} // namespace velmorant
