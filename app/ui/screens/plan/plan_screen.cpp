/*
 * Builds the plans page: for each user count the controller reports, a tab and a table of plans
 * with traffic, time and price columns, plus a payment button once a row is marked and a renew
 * link exists. PlanScreen follows the main controller and, in updateView, fingerprints everything
 * it would show. Only a changed fingerprint clears the body and builds fresh FittingTabBar,
 * PlansDataTable and AppCard widgets. A row tap stores its index in m_selected and asks for an
 * update, and the tab index survives rebuilds in m_tab. planCells turns a plan's raw figures into
 * localized cell texts.
 */
#include "ui/screens/plan/plan_screen.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/fitted_font.h"
#include "ui/widgets/app_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Width kept for the check box in every row; the header leaves the same space so its columns line
// up over the cells.
constexpr int kCheckColumn = 30;

QLabel *cell(const QString &text, int weight, QWidget *parent)
{
    QLabel *label = screenText(text, AppFonts::s14(), weight, Qt::white, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Clicks pass through to the row widget, which handles the tap.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The row's check box: a white border, filled white when marked.
class CheckMark : public QWidget {
public:
    CheckMark(bool marked, QWidget *parent) : QWidget(parent), m_marked(marked)
    {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(m_marked ? QBrush(Qt::white) : QBrush(Qt::transparent));
        // Inset by one pixel so the 2 px pen stays inside the 18 px square; the corners are
        // rounded by 3.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }

private:
    bool m_marked;
};

} // namespace

FittingTabBar::FittingTabBar(const QFont &font, QWidget *parent) : QTabBar(parent), m_font(font)
{
    setFont(font);
    setExpanding(true);
    setDrawBase(false);
    // Every tab shows whole: no scroll arrows, no ellipsis; the labels get smaller instead.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    fit(m_font.pointSizeF());
}

void FittingTabBar::fit(double pointSize)
{
    // Setting a style sheet re-polishes the bar, so an unchanged size is skipped; m_pointSize
    // starts at 0, so the first call always applies.
    if (pointSize == m_pointSize)
        return;
    m_pointSize = pointSize;
    // The page's style sheet names the tabs' size: this sheet has the last word.
    setStyleSheet(QStringLiteral("QTabBar::tab { color: #B0B0B0; background: transparent; padding: 10px %1px;"
                                 " font-family: \"%2\"; font-size: %3pt; }"
                                 "QTabBar::tab:selected { color: white; border-bottom: 2px solid white; }")
                      .arg(kSidePadding)
                      .arg(m_font.family())
                      .arg(pointSize));
}

void FittingTabBar::resizeEvent(QResizeEvent *event)
{
    QTabBar::resizeEvent(event);
    if (count() == 0)
        return;
    // Measured in the unscaled font: the widest label decides one size shared by all tabs.
    QString longest;
    for (int i = 0; i < count(); ++i)
        if (QFontMetrics(m_font).horizontalAdvance(tabText(i)) > QFontMetrics(m_font).horizontalAdvance(longest))
            longest = tabText(i);
    // Each tab's share of the width, less its side padding and a small margin: 360 px over 3 tabs
    // gives 120 - 12 - 4 = 104 px for the longest label.
    const int room = width() / count() - 2 * kSidePadding - 4;
    // fittedFont gets 0.6 as its lower bound; fit only restyles when the resulting size differs.
    fit(fittedFont(m_font, longest, room, 0.6).pointSizeF());
}

QString planTabLabel(int users)
{
    return Localization::plural(QStringLiteral("planTabBarTitle"), users);
}

namespace {

// A period in the service's unit; the usual units are counted with the
// language's plural forms, any other unit is shown as sent.
QString periodText(qint64 period, const QMap<QString, QString> &units, const QString &language)
{
    static const QMap<QString, QString> kCounted{{QStringLiteral("day"), QStringLiteral("dayCount")},
                                                 {QStringLiteral("days"), QStringLiteral("dayCount")},
                                                 {QStringLiteral("month"), QStringLiteral("monthCount")},
                                                 {QStringLiteral("months"), QStringLiteral("monthCount")},
                                                 {QStringLiteral("year"), QStringLiteral("yearCount")},
                                                 {QStringLiteral("years"), QStringLiteral("yearCount")}};
    // The English name picks the plural key, so units sent as "Months" or " month " both count
    // with monthCount: a period of 3 gives the language's plural text for 3.
    const QString english = units.value(QStringLiteral("en")).trimmed().toLower();
    if (kCounted.contains(english))
        return Localization::plural(kCounted.value(english), period);
    // Otherwise the number and the unit in the shown language, or English when that language is
    // missing; trimming drops the blank when neither is present, leaving just the number.
    return (Localization::number(period) + QLatin1Char(' ') + units.value(language, units.value(QStringLiteral("en"))))
        .trimmed();
}

} // namespace

PlanCells planCells(const Plans &plan, const QString &language)
{
    PlanCells cells;
    // The shortest text of the number that reads back the same ("50.0"), then
    // a lone zero fraction dropped: the figure the dashboard sent, in the
    // language's digits and grouping.
    cells.traffic =
        plan.trafficAmount
            ? Localization::number(StringExt::showDouble(QString::fromStdString(json::Json(*plan.trafficAmount).dump())))
            : Localization::tr(QStringLiteral("ultimate"));
    // Only string entries of an object are taken; any other shape leaves the map empty and the
    // time falls back to the plain number.
    QMap<QString, QString> units;
    if (plan.periodUnitTranslations && plan.periodUnitTranslations->is_object()) {
        for (const auto &[code, text] : plan.periodUnitTranslations->items())
            if (text.is_string())
                units.insert(QString::fromStdString(code), QString::fromStdString(text.get<std::string>()));
    }
    // Without a period the time cell stays empty.
    if (plan.period)
        cells.time = periodText(*plan.period, units, language);
    // A missing price gives an empty cell rather than a word, unlike traffic.
    cells.price =
        plan.price ? Localization::number(StringExt::showDouble(QString::fromStdString(*plan.price))) : QString();
    return cells;
}

PlansDataTableHeader::PlansDataTableHeader(const QString &trafficUnit, const QString &priceUnit, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlansDataTableHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 8, 6, 8);
    row->addSpacing(kCheckColumn);
    const QString traffic =
        Localization::tr(QStringLiteral("planTraffic")) + QStringLiteral(" (") + trafficUnit + QLatin1Char(')');
    const QString price =
        Localization::tr(QStringLiteral("planPrice")) + QStringLiteral(" (") + priceUnit + QLatin1Char(')');
    // Headers are bold (600) against the rows' 400; each column stretches by 1, as the row cells
    // do.
    for (const QString &text : {traffic, Localization::tr(QStringLiteral("planTime")), price})
        row->addWidget(cell(text, 600, this), 1);
}

PlansDataTableItem::PlansDataTableItem(const Plans &plan, bool marked, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_marked(marked), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("PlansDataTableItem"));
    setCursor(Qt::PointingHandCursor);
    // Texts are fixed at build time in the stored language; a language change shows only once the
    // table is rebuilt.
    const PlanCells cells = planCells(plan, SharedStore::getLanguage());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 10, 6, 10);
    auto *check = new QWidget(this);
    check->setFixedWidth(kCheckColumn);
    check->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *checkLayout = new QHBoxLayout(check);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addWidget(new CheckMark(marked, check), 0, Qt::AlignCenter);
    row->addWidget(check);
    QLabel *traffic = cell(cells.traffic, 400, this);
    QLabel *time = cell(cells.time, 400, this);
    QLabel *price = cell(cells.price, 400, this);
    traffic->setObjectName(QStringLiteral("traffic"));
    time->setObjectName(QStringLiteral("time"));
    price->setObjectName(QStringLiteral("price"));
    row->addWidget(traffic, 1);
    row->addWidget(time, 1);
    row->addWidget(price, 1);
}

void PlansDataTableItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release still inside the row counts, so pressing and dragging off cancels; rows
    // without a callback ignore taps.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

PlansDataTable::PlansDataTable(const std::vector<Plans> &plans, int selected, std::function<void(int)> onSelect,
                               const QString &trafficUnit, const QString &priceUnit, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlansDataTable"));
    auto *rows = new QWidget;
    auto *rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (int i = 0; i < static_cast<int>(plans.size()); ++i) {
        // Dividers go between rows only, none above the first.
        if (i > 0) {
            QWidget *divider = screenDivider(rows);
            rowLayout->addWidget(divider);
        }
        // Each row captures its own index; `selected` is compared in every table, so the same
        // position is marked in each tab's table.
        rowLayout->addWidget(new PlansDataTableItem(
            plans.at(static_cast<size_t>(i)), i == selected, [onSelect, i] { onSelect(i); }, rows));
    }
    // The stretch keeps short lists at the top of the scroll area.
    rowLayout->addStretch();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PlansDataTableHeader(trafficUnit, priceUnit, this));
    column->addWidget(screenScrollArea(rows, this), 1);
}

PlanScreen::PlanScreen(MainController &controller, QWidget *parent) : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("PlanScreen"));
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("drawerRenewAccount")), body, true);
    follow(&m_controller, &MainController::changed);
    updateView();
}

void PlanScreen::updateView()
{
    // Set on every call, ahead of the early return below.
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("drawerRenewAccount")));
    const QString language = SharedStore::getLanguage();
    const std::map<int, std::vector<Plans>> byUsers = m_controller.getPlanListUsers();
    const QString trafficUnit = m_controller.getTrafficUnit();
    const QString priceUnit = m_controller.getPriceUnit();
    // The main controller announces often (the connection's clock): rebuild
    // only when something shown changed, so the lists keep their scroll.
    json::Json shown = json::Json::array();
    for (const auto &[users, plans] : byUsers)
        for (const Plans &plan : plans)
            shown.push_back(plan.toJson());
    // The key joins the plans' JSON, both units, the language, the marked index and whether a
    // renew link exists; any change among them rebuilds, while switching tabs, which is kept in
    // m_tab, does not.
    const std::string key = shown.dump() + trafficUnit.toStdString() + priceUnit.toStdString() + language.toStdString()
                            + std::to_string(m_selected) + (isRenewLinkExist() ? "r" : "-");
    if (key == m_shown)
        return;
    m_shown = key;
    // Deletes the old tab bar, tables and cards, and with them their connections.
    clearLayout(m_body);

    auto *tabs = new FittingTabBar(AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 600));
    tabs->setObjectName(QStringLiteral("planTabs"));
    auto *pages = new QStackedWidget;
    for (const auto &[users, plans] : byUsers) {
        tabs->addTab(planTabLabel(users));
        pages->addWidget(new PlansDataTable(
            plans, m_selected,
            [this](int index) {
                // The tap does not change this table directly; the new index enters the key, so
                // the next update rebuilds every table with the new mark.
                m_selected = index;
                requestUpdate();
            },
            trafficUnit, priceUnit));
    }
    // Keeps the last tab across rebuilds; with fewer tabs it moves to the last one, and with none
    // it becomes 0.
    m_tab = std::clamp(m_tab, 0, std::max(0, tabs->count() - 1));
    tabs->setCurrentIndex(m_tab);
    pages->setCurrentIndex(m_tab);
    // Switching tabs only turns the page and records it; it does not rebuild.
    connect(tabs, &QTabBar::currentChanged, this, [this, pages](int index) {
        m_tab = index;
        pages->setCurrentIndex(index);
    });
    m_body->addWidget(new AppCard(tabs, {}));
    AppCard::Options framed;
    framed.padding = QMargins(4, 4, 4, 4);
    m_body->addWidget(new AppCard(pages, framed), 1);
    // The button appears only with a marked plan and a renew link; both are in the key, so it
    // comes and goes with a rebuild.
    if (m_selected != -1 && isRenewLinkExist()) {
        AppButton::Options payment;
        payment.text = Localization::tr(QStringLiteral("planPayment"));
        payment.onTap = [] { openRenewLink(); };
        auto *pay = new AppButton(payment);
        pay->setObjectName(QStringLiteral("planPayment"));
        m_body->addWidget(pay);
    }
}

} // namespace velmorant
