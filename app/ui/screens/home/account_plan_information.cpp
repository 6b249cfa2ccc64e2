/*
 * Builds the home page's plan card. Two ListTileSlider halves show time credit and traffic credit,
 * each as a gradient title, "used/total" figures and a DisabledSlider bar. refresh pulls the
 * strings and progress from MainController, and setValues redoes layout and painting only for what
 * changed. The card is wrapped in a CustomPopupMenu whose menu builder is buildMenu. buildMenu
 * creates a PlansPanel listing the current and queued plans over a blurred copy of the AppScreen
 * behind it. DisabledSlider turns a used percentage into the remaining share it fills, mirrored in
 * right-to-left layouts.
 */
#include "ui/screens/home/account_plan_information.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/extensions.h"
#include "logic/main_controller.h"
#include "ui/screens/app_screen.h"
#include "ui/screens/home/asset_image.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/fitted_font.h"
#include "ui/widgets/custom_popup_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace velmorant {

namespace {

const AppColorsSchema &planColors()
{
    // Looked up on every call, so a theme change shows at the next paint.
    return ThemeHelperExtension::appColors(ThemeHolder::current());
}

QLabel *planLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text, so plan titles from the response are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    // At the reading start even when the text runs the other way ("Gold" in Arabic).
    label->setAlignment((Localization::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                        | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The popup's translucent dark panel over a blurred picture of the page
// behind it, as wide as the layout lets it be.
class PlansPanel : public QWidget {
public:
    explicit PlansPanel(QWidget *page) : m_page(page) {}
    // Half of QWIDGETSIZE_MAX for the width, while the height is the one the panel's layout asks
    // for.
    QSize sizeHint() const override { return {QWIDGETSIZE_MAX / 2, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The panel's top-left corner is mapped through global coordinates into the page, giving
        // the part of the page the panel covers; with no page this rectangle is empty and no
        // backdrop is made.
        const QRect onPage = m_page ? QRect(m_page->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size()) : QRect();
        // The page is taken once per place and size: the popup does not follow later changes of it.
        if (m_page && onPage != m_backdropRect) {
            m_backdropRect = onPage;
            m_backdrop = QPixmap::fromImage(gaussianBlur(backdropPicture(m_page, onPage).toImage(), kBackdropBlur));
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(shape);
        if (!m_backdrop.isNull())
            painter.drawPixmap(rect(), m_backdrop);
        // Black at alpha 153 (60%) over the blur, the same colour given to the popup's arrow.
        painter.fillRect(rect(), QColor(0, 0, 0, 153));
    }

private:
    static constexpr double kBackdropBlur = 4;
    QPointer<QWidget> m_page;
    QRect m_backdropRect;
    QPixmap m_backdrop;
};

// The page the card stands on: what the popup's panel blurs.
QWidget *pageOf(QWidget *widget)
{
    // The nearest AppScreen up the parent chain; without one the panel draws only its dark fill.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<AppScreen *>(w))
            return w;
    return nullptr;
}

// A picture beside a heading and the lines under it.
QWidget *planRow(const QString &picture, const QString &heading, QWidget *below, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The 30 by 30 picture stays at the top beside a heading that may wrap. When below is null,
    // only the heading is shown.
    layout->addWidget(new AssetImage(picture, QSize(30, 30), QColor(), row), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    column->addWidget(planLabel(heading, AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 700), Qt::white, row));
    if (below)
        column->addWidget(below);
    layout->addLayout(column, 1);
    return row;
}

} // namespace

DisabledSlider::DisabledSlider(double progress, bool unlimited, QWidget *parent)
    : QWidget(parent), m_progress(progress), m_unlimited(unlimited)
{
    setFixedHeight(kTrackHeight);
    // Display only: the slider lets mouse events through to the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DisabledSlider::setValue(double progress, bool unlimited)
{
    // refresh runs on every controller announcement, so an unchanged value skips the repaint.
    if (progress == m_progress && unlimited == m_unlimited)
        return;
    m_progress = progress;
    m_unlimited = unlimited;
    update();
}

// progress is the used percentage. Used 30 leaves 70, and so does -30 because of abs. An unlimited
// plan always counts as 100, and NaN or infinity counts as 0.
double DisabledSlider::remainingPercent(double progress, bool unlimited)
{
    if (unlimited)
        return 100;
    if (!std::isfinite(progress))
        return 0;
    return 100 - std::abs(progress);
}

double DisabledSlider::filledShare(double progress, bool unlimited)
{
    const double remaining = remainingPercent(progress, unlimited);
    // Turns the remaining percentage into a fraction: 70 gives 0.7, and used 130 leaves -30, which
    // gives 0 and an empty bar.
    return remaining <= 0 ? 0 : std::min(remaining, 100.0) / 100;
}

void DisabledSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    painter.setBrush(planColors().lightGreyColor);
    painter.drawRoundedRect(track, radius, radius);
    const double share = filledShare(m_progress, m_unlimited);
    if (share <= 0)
        return;
    const double width = track.width() * share;
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // In right-to-left layouts the fill is anchored at the right edge and its gradient runs
    // leftward, so the first colour sits where reading starts.
    const QRectF filled(mirrored ? track.right() - width : track.left(), track.top(), width, track.height());
    const QList<QColor> colours = DoubleExt::getCreditColor(remainingPercent(m_progress, m_unlimited));
    const QPointF from = mirrored ? filled.topRight() : filled.topLeft();
    const QPointF to = mirrored ? filled.topLeft() : filled.topRight();
    painter.setBrush(evenGradient(from, to, colours));
    painter.drawRoundedRect(filled, radius, radius);
}

namespace {

// Arabic keeps its own digits too, as the plural beside the figure writes them.
QString shownFigure(const QString &text)
{
    return Localization::digits(text);
}

} // namespace

QString textSpanDetail(const QString &amount, const QString &total)
{
    // The amount is shown in the label's white and the total in the theme's sky blue. Both are
    // escaped because the label is rich text.
    return QStringLiteral("<span>%1</span><span style=\"color:%2\">%3</span>")
        .arg(shownFigure(amount).toHtmlEscaped(), planColors().skyBlueColor.name(), shownFigure(total).toHtmlEscaped());
}

ListTileSlider::ListTileSlider(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_titleBox = new QWidget(this);
    // The title is not a label: this box only reserves one bold s14 line, and paintEvent draws the
    // title into its geometry.
    m_titleBox->setFixedHeight(QFontMetrics(AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 700)).height());
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setTextFormat(Qt::RichText);
    m_detail->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s12(), 700));
    // Never wider than its half of the card: a long figure is drawn smaller.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = m_detail->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_detail->setPalette(palette);
    m_slider = new DisabledSlider(0, false, this);
    column->addStretch();
    column->addWidget(m_titleBox);
    column->addWidget(m_detail);
    column->addSpacing(2);
    column->addWidget(m_slider);
    column->addStretch();
}

void ListTileSlider::setValues(const QString &title, const QString &amount, const QString &total, double progress,
                               bool unlimited)
{
    // Rebuilt with every announcement of the controller (each second while
    // connected): only a change is laid out and painted again.
    const QString detail = textSpanDetail(amount, total);
    // The key includes the font family, so a change of app font refits the detail even when its
    // text stays the same.
    const QString fittedFor = detail + QLatin1Char('\n') + AppFonts::appFont();
    if (fittedFor != m_fittedFor) {
        m_fittedFor = fittedFor;
        m_detail->setText(detail);
        fitDetail();
    }
    m_slider->setValue(progress, unlimited);
    if (title != m_title) {
        m_title = title;
        update();
    }
}

void ListTileSlider::fitDetail()
{
    // Shrinks the bold s12 font until the detail's plain text fits the label's current width; the
    // resize handler reruns this when the width changes.
    m_detail->setFont(fittedFont(AppFonts::font(AppFonts::appFont(), AppFonts::s12(), 700), detail(), m_detail->width()));
}

void ListTileSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitDetail();
}

QString ListTileSlider::detail() const
{
    // Strips the span markup so the width is measured on the visible characters only.
    QTextDocument document;
    document.setHtml(m_detail->text());
    return document.toPlainText();
}

void ListTileSlider::paintEvent(QPaintEvent *)
{
    // The title, bold, in the theme's title gradient along the reading direction.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect box = m_titleBox->geometry();
    // The title is first shrunk to fit and then elided if it still overflows.
    const QFont font = fittedFont(AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 700), m_title, box.width());
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, box.width());
    QPainterPath path;
    const int advance = metrics.horizontalAdvance(shown);
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const double x = mirrored ? box.right() - advance : box.left();
    path.addText(QPointF(x, box.top() + metrics.ascent()), font, shown);
    // The gradient spans only the drawn text. The width is floored at 1 so an empty title never
    // gives a gradient of zero length.
    painter.fillPath(path, evenGradient(QPointF(x, 0), QPointF(x + std::max(advance, 1), 0), planColors().blueGradient));
}

AccountPlanInformation::AccountPlanInformation(MainController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("AccountPlanInformation"));
    auto *inner = new QWidget();
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(15, 8, 10, 8);
    row->setSpacing(12);
    m_time = new ListTileSlider(inner);
    m_time->setObjectName(QStringLiteral("timeHalf"));
    m_traffic = new ListTileSlider(inner);
    m_traffic->setObjectName(QStringLiteral("trafficHalf"));
    auto *divider = new QWidget(inner);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60);"));
    row->addWidget(m_time, 1);
    row->addWidget(divider);
    row->addWidget(m_traffic, 1);
    auto *info = new AssetImage(QStringLiteral("assets/images/warning_account_info.svg"), QSize(30, 30), QColor(), inner);
    info->setObjectName(QStringLiteral("planInfo"));
    row->addWidget(info, 0, Qt::AlignVCenter);

    AppCard::Options card;
    // A scaled height of 80 for the card, rounded to whole pixels.
    card.height = static_cast<int>(std::lround(ScreenUtil::h(80)));
    auto *box = new AppCard(inner, card);

    CustomPopupMenu::Options menu;
    menu.child = box;
    menu.menuBuilder = [this] { return buildMenu(); };
    menu.arrowColor = QColor(0, 0, 0, 153);
    menu.horizontalMargin = ScreenUtil::w(10);
    m_popup = new CustomPopupMenu(std::move(menu), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_popup);
    // Fills both halves right away, so the card never shows empty values before the first
    // announcement.
    refresh();
}

void AccountPlanInformation::refresh()
{
    // Null when there is no login response or no data. The traffic half counts as unlimited only
    // if the active plan says so, and a missing flag counts as limited.
    const Data *dash = m_controller.loginRp() && m_controller.loginRp()->data ? &*m_controller.loginRp()->data : nullptr;
    const bool unlimited = dash && dash->activePlan && dash->activePlan->isPlanTrafficAmountUnlimited.value_or(false);
    // Time credit is never unlimited, so its bar always follows the date progress.
    m_time->setValues(Localization::tr(QStringLiteral("homeTimeCredit")), m_controller.usedDaysStr(),
                      m_controller.totalDaysStr(), m_controller.calculateDateProgress(), false);
    m_traffic->setValues(
        Localization::tr(unlimited ? QStringLiteral("homeTrafficCreditUltimate") : QStringLiteral("homeTrafficCredit")),
        m_controller.usedTrafficStr(), m_controller.totalTrafficStr(), m_controller.calculateTrafficProgress(),
        unlimited);
}

QWidget *AccountPlanInformation::buildMenu()
{
    // A new panel is built on each call, so the popup shows the response as it is at that moment.
    auto *panel = new PlansPanel(pageOf(this));
    panel->setObjectName(QStringLiteral("plansPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(15, 12, 15, 12);
    column->setSpacing(8);
    const QFont lineFont = AppFonts::font(AppFonts::appFont(), AppFonts::s13(), 400);
    const Data *dash = m_controller.loginRp() && m_controller.loginRp()->data ? &*m_controller.loginRp()->data : nullptr;

    const std::optional<json::Json> activeTitles =
        dash && dash->activePlan ? dash->activePlan->titleTranslations : std::nullopt;
    QLabel *current = planLabel(m_controller.getCurrentActivePlanTitle(activeTitles), lineFont, Qt::white, panel);
    current->setObjectName(QStringLiteral("currentPlanTitle"));
    column->addWidget(planRow(QStringLiteral("assets/images/current_plan.png"),
                              Localization::tr(QStringLiteral("currentActivePlan")), current, panel));
    auto *divider = new QWidget(panel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,50);"));
    column->addWidget(divider);

    QWidget *queued = nullptr;
    // Without a queued-plans list, the "next plan" row shows only its heading. An empty list shows
    // the no-upcoming text, plus the reserve link when a renew link exists.
    if (dash && dash->inQueuePlans) {
        queued = new QWidget(panel);
        queued->setObjectName(QStringLiteral("queuedPlans"));
        auto *lines = new QVBoxLayout(queued);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        if (dash->inQueuePlans->empty()) {
            auto *none = new QWidget(queued);
            auto *noneRow = new QHBoxLayout(none);
            noneRow->setContentsMargins(0, 0, 0, 0);
            noneRow->setSpacing(6);
            QLabel *text = planLabel(Localization::tr(QStringLiteral("notHaveUpcomingPlan")), lineFont, Qt::white, none);
            text->setObjectName(QStringLiteral("noUpcomingPlan"));
            text->setWordWrap(false);
            noneRow->addWidget(text);
            if (isRenewLinkExist()) {
                auto *link = new AppCardRipple(
                    planLabel(Localization::tr(QStringLiteral("reserveNow")), lineFont, QColor(0xFF, 0x9E, 0x02), none),
                    [] { openRenewLink(); });
                link->setObjectName(QStringLiteral("reserveNow"));
                // The ripple wraps the label passed to it; the label is found again to underline
                // it and keep it on one line beside the text.
                auto *label = link->findChild<QLabel *>();
                QFont underlined = label->font();
                underlined.setUnderline(true);
                label->setFont(underlined);
                label->setWordWrap(false);
                link->setCursor(Qt::PointingHandCursor);
                noneRow->addWidget(link);
            }
            noneRow->addStretch();
            lines->addWidget(none);
        }
        lines->addSpacing(5);
        for (const InQueuePlan &plan : *dash->inQueuePlans) {
            QLabel *title =
                planLabel(m_controller.getCurrentActivePlanTitle(plan.titleTranslations), lineFont, Qt::white, queued);
            title->setObjectName(QStringLiteral("queuedPlanTitle"));
            lines->addWidget(title);
        }
    }
    column->addWidget(planRow(QStringLiteral("assets/images/next_plan.png"),
                              Localization::tr(QStringLiteral("nextUpcomingPlan")), queued, panel));
    // The panel is created without a parent here, so it takes the card's direction explicitly.
    panel->setLayoutDirection(layoutDirection());
    return panel;
}

} // namespace velmorant
