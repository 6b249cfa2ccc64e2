/*
 * Builds the domain rules screen: a switch stored through SharedStore, a search field that drives
 * SettingsController's search, and a scrolling list of DomainRuleCard widgets under a floating
 * CustomTab add button. Each card passes an edit or a deletion back as a changed copy of its rule.
 * The screen hands that copy to the controller and runs the search again, so the search results
 * stay current. updateView picks the list to show: search results while a search is active,
 * otherwise all rules. When the domains are unchanged it updates the existing cards' marks in
 * place; otherwise it builds a new list widget and swaps it into the scroll area.
 */
#include "ui/screens/settings/domain_rule_set_screen.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "data/datastores/local/shared_store.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_sheets.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_snack_bar.h"
#include "ui/widgets/app_text_field.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Every card has this fixed height, so the layout does not depend on the domain's length.
constexpr int kCardHeight = 130;
const QColor kDeleteRed(0xE5, 0x39, 0x35);

// Plain text format keeps a domain or a label from being read as rich text; the colour is set
// through the palette's window text role.
QLabel *inkLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, color);
    label->setPalette(ink);
    return label;
}

// A picture drawn in a square of its own.
class Glyph : public QWidget {
public:
    Glyph(std::function<void(QPainter &, const QRectF &)> draw, int side, QWidget *parent)
        : QWidget(parent), m_draw(std::move(draw))
    {
        setFixedSize(side, side);
        // Mouse events pass through a glyph to the widget under it, so a press on the bin still
        // reaches the delete button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_draw(painter, rect());
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_draw;
};

// Every coordinate is a fraction of the box, so the bin scales with the glyph's side. At 20 px the
// lid runs from x 3.6 to 16.4 at y 5.2, and the body is 8.8 wide and 12 tall, starting at y 5.2.
void drawBin(QPainter &painter, const QRectF &box)
{
    QPen pen(kDeleteRed, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double w = box.width(), h = box.height();
    painter.drawLine(QPointF(w * 0.18, h * 0.26), QPointF(w * 0.82, h * 0.26));
    painter.drawLine(QPointF(w * 0.40, h * 0.14), QPointF(w * 0.60, h * 0.14));
    painter.drawRoundedRect(QRectF(w * 0.28, h * 0.26, w * 0.44, h * 0.60), 2, 2);
    painter.drawLine(QPointF(w * 0.43, h * 0.40), QPointF(w * 0.43, h * 0.74));
    painter.drawLine(QPointF(w * 0.57, h * 0.40), QPointF(w * 0.57, h * 0.74));
}

// A check box with its fixed label; a click on the label flips the box too.
QWidget *markWithLabel(AppCheckBox *&box, const QString &label, bool ticked, QWidget *parent)
{
    // The new box is handed back through the reference so the caller keeps it, while the holder is
    // what goes into the layout.
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    box = new AppCheckBox(holder);
    box->setFixedSize(28, 28);
    box->setChecked(ticked);
    row->addWidget(box);
    auto *text =
        inkLabel(label, AppFonts::font(AppFonts::appFont_nunito_bold(), AppFonts::s14(), 700), Qt::white, holder);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    return holder;
}

// The value is stored first; the settings pointer is checked only after the await, because the
// controller may be gone by then.
QCoro::Task<void> storeRulesSwitch(bool value, QPointer<SettingsController> settings)
{
    co_await SharedStore::setDirectDomain(value);
    if (settings)
        Q_EMIT settings->changed(); // this screen and the settings row show it
}

} // namespace

// The card keeps its own copy of the rule; each handler gets a changed copy of that copy, never
// the caller's rule.
DomainRuleCard::DomainRuleCard(const DomainRule &rule, std::function<void(const DomainRule &)> onEdit,
                               std::function<void(const DomainRule &)> onDelete, QWidget *parent)
    : QWidget(parent), m_rule(rule)
{
    setFixedHeight(kCardHeight);
    const QFont domainFont = AppFonts::font(AppFonts::appFont_nunito_bold(), AppFonts::s12(), 700);

    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(8);
    topRow->addWidget(new Glyph(
        [](QPainter &painter, const QRectF &box) {
            painter.drawPixmap(box.toRect(),
                               assetPixmap(QStringLiteral("assets/images/global.svg"), box.size().toSize(), Qt::white));
        },
        20, top));
    // Domains under 23 characters are elided on one line; from 23 characters on, they scroll
    // inside a box of 174 by 20. A 30-character domain therefore scrolls, while a 10-character one
    // is at most cut with an ellipsis.
    if (rule.domain.size() < kScrollFrom) {
        m_domain = new ElidedText(rule.domain, domainFont, Qt::white, top);
    } else {
        m_domain = new MarqueeText(rule.domain, domainFont, Qt::white, QSize(174, 20), top);
        m_domain->setLayoutDirection(Qt::LeftToRight); // a host name runs left to right everywhere
    }
    m_domain->setObjectName(QStringLiteral("domainText"));
    if (qobject_cast<MarqueeText *>(m_domain)) {
        // A box of fixed width would stand centred in a stretching slot: it
        // follows the globe like a plain domain does.
        topRow->addWidget(m_domain);
        topRow->addStretch(1);
    } else {
        topRow->addWidget(m_domain, 1);
    }

    auto *remove = new RippleSurface(this);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setCursor(Qt::PointingHandCursor);
    auto *removeRow = new QHBoxLayout(remove);
    removeRow->setContentsMargins(6, 4, 6, 4);
    removeRow->setSpacing(4);
    removeRow->addWidget(new Glyph(drawBin, 20, remove));
    auto *removeText =
        inkLabel(QStringLiteral("Delete"), AppFonts::font(AppFonts::appFont_nunito_bold(), AppFonts::s14(), 700),
                 kDeleteRed, remove);
    removeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    removeRow->addWidget(removeText);
    // The handler reads m_rule when tapped, so after setMarks it passes the rule with its latest
    // marks.
    remove->setOnTap([this, onDelete] {
        if (onDelete)
            onDelete(m_rule);
    });
    m_delete = remove;

    // Ticking one mark clears the other; unticking leaves both off.
    QWidget *block = markWithLabel(m_block, QStringLiteral("Block"), rule.block, this);
    m_block->setObjectName(QStringLiteral("blockBox"));
    // The edit starts from m_rule, so the rule's other fields are kept; the Direct box on screen
    // is not touched here and changes only through setMarks.
    connect(m_block, &AppCheckBox::clicked, this, [this, onEdit](bool value) {
        DomainRule changed = m_rule;
        changed.block = value;
        changed.direct = false;
        if (onEdit)
            onEdit(changed);
    });
    QWidget *direct = markWithLabel(m_direct, QStringLiteral("Direct"), rule.direct, this);
    m_direct->setObjectName(QStringLiteral("directBox"));
    // The Block handler's mirror, with the two marks' roles swapped.
    connect(m_direct, &AppCheckBox::clicked, this, [this, onEdit](bool value) {
        DomainRule changed = m_rule;
        changed.direct = value;
        changed.block = false;
        if (onEdit)
            onEdit(changed);
    });

    // Row 0 holds the globe and domain on the left and Delete on the right; row 1 holds Block on
    // the left and Direct on the right; column 0 takes the spare width.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 14, 8, 14);
    grid->addWidget(top, 0, 0);
    grid->addWidget(remove, 0, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    grid->addWidget(block, 1, 0, Qt::AlignLeading | Qt::AlignVCenter);
    grid->addWidget(direct, 1, 1, Qt::AlignTrailing | Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
}

void DomainRuleCard::setMarks(const DomainRule &rule)
{
    // m_rule is replaced as well, so the next edit or delete starts from these marks.
    m_rule = rule;
    m_block->setChecked(rule.block);
    m_direct->setChecked(rule.direct);
}

void DomainRuleCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::card());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

CustomTab::CustomTab(QScrollArea *list, std::function<void()> onPress, QWidget *parent) : RippleSurface(parent)
{
    setObjectName(QStringLiteral("addButton"));
    setOnTap(std::move(onPress));
    setRadii({28, 28, 28, 28});
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(56, 56);
    // The timer is single-shot and restarted on every scroll step, so it fires 400 ms after the
    // last step.
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestMs);
    connect(&m_rest, &QTimer::timeout, this, [this] { setVisibleState(true); });
    QScrollBar *bar = list->verticalScrollBar();
    // Starting from the bar's current value makes the first comparison in scrolled correct when
    // the list is already scrolled.
    m_last = bar->value();
    connect(bar, &QScrollBar::valueChanged, this, &CustomTab::scrolled);
}

void CustomTab::scrolled(int value)
{
    // The direction is worked out and m_last is updated even while not following, so a rebuild's
    // jumps do not count as a scroll once following resumes. For example, 200 then 300 hides the
    // button, and 300 then 250 shows it; an unchanged value counts as a scroll towards the start.
    const bool towardsEnd = value > m_last;
    m_last = value;
    if (!m_following)
        return;
    if (towardsEnd && m_visible)
        setVisibleState(false);
    else if (!towardsEnd && !m_visible)
        setVisibleState(true);
    m_rest.start(); // once the scrolling rests it comes back
}

void CustomTab::setVisibleState(bool visible)
{
    // The flag mirrors the widget's visibility, so visibleState can answer without asking the
    // widget.
    m_visible = visible;
    setVisible(visible);
}

void CustomTab::paintSurface(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The disc is inset 1 px on each side; the plus has arms that reach 10 px each way from the
    // centre, 3 px wide with round caps.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setBrush(evenGradient(disc.topLeft(), disc.bottomRight(), ThemeColors::buttonGradient()));
    painter.drawEllipse(disc);
    QPen plus(Qt::white, 3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(plus);
    const QPointF c = QRectF(rect()).center();
    painter.drawLine(c - QPointF(10, 0), c + QPointF(10, 0));
    painter.drawLine(c - QPointF(0, 10), c + QPointF(0, 10));
}

DomainRuleSetScreen::DomainRuleSetScreen(SettingsController *settings, QScrollArea *scrollController, QWidget *parent)
    : AppScreen(parent), m_settings(settings), m_scroll(scrollController)
{
    setObjectName(QStringLiteral("DomainRuleSetScreen"));
    if (settings) {
        settings->searchDomain(QString()); // an earlier visit's search does not carry over
        follow(settings, &SettingsController::changed);
    }

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *switchLine = new QHBoxLayout;
    switchLine->addStretch();
    m_switch = new SmallSwitch(body);
    m_switch->setObjectName(QStringLiteral("rulesSwitch"));
    // A click only starts the detached store; updateView later sets the switch from SharedStore,
    // not from the click.
    connect(m_switch, &SmallSwitch::clicked, this, [this](bool value) {
        startDetached(logUi(), storeRulesSwitch(value, m_settings), QStringLiteral("rules switch"));
    });
    switchLine->addWidget(m_switch);
    m_switchLabel = inkLabel({}, AppFonts::font(AppFonts::appFont(), AppFonts::s15()), Qt::white, body);
    switchLine->addWidget(m_switchLabel);
    switchLine->addStretch();
    column->addLayout(switchLine);

    AppTextField::Options search;
    search.hint = Localization::tr(QStringLiteral("searchDomain"));
    search.maxCharacters = TextFieldLimit::kDefault;
    // Each keystroke starts a new search; its results reach the list through domainSearchResults
    // in updateView.
    search.onChanged = [this](const QString &text) {
        if (m_settings)
            m_settings->searchDomain(text);
    };
    m_search = new AppTextField(search, body);
    m_search->setObjectName(QStringLiteral("searchField"));
    column->addWidget(m_search);

    m_nothingFound = inkLabel({}, AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 800), Qt::white, body);
    m_nothingFound->setObjectName(QStringLiteral("noDomainExist"));
    m_nothingFound->setAlignment(Qt::AlignCenter);
    m_nothingFound->setWordWrap(true);
    column->addWidget(m_nothingFound, 1);

    // The scroll area passed in is moved into this screen's body. updateView hides it while a
    // search finds nothing, so it is shown here first.
    m_scroll->setParent(body);
    m_scroll->setObjectName(QStringLiteral("ruleList"));
    clearScrollArea(nullptr, m_scroll);
    m_scroll->show();
    column->addWidget(m_scroll, 1);

    auto *help = new BarIconButton(QStringLiteral("assets/images/question_mark.svg"), 25, [this] {
        descriptionBottomSheet(this, Localization::tr(QStringLiteral("rules")),
                               Localization::tr(QStringLiteral("rulesDes")));
    });
    help->setObjectName(QStringLiteral("helpButton"));
    m_add = new CustomTab(m_scroll, [this] {
        // The dialog answers later; the guarded pointer keeps saveDomain from being called on a
        // closed screen.
        const QPointer<DomainRuleSetScreen> self(this);
        AppDialogs::enterDomainDialog(this, [self](std::optional<QString> text) {
            if (self)
                self->saveDomain(text);
        });
    });

    m_scaffold = fillWithFrame(this, Localization::tr(QStringLiteral("domainRuleSet")), body, help, m_add);
    updateView();
}

QList<DomainRuleCard *> DomainRuleSetScreen::cards() const
{
    // Cards are direct children of the list widget, in the order they were added, which is the
    // order of m_shown. Before the first build there is no list, and the result is empty.
    return m_list ? m_list->findChildren<DomainRuleCard *>(Qt::FindDirectChildrenOnly) : QList<DomainRuleCard *>();
}

void DomainRuleSetScreen::saveDomain(const std::optional<QString> &text)
{
    // Checked on the trimmed text, which is what the controller stores.
    if (!text || !StringExtNullable::isValidHostNameOrIP(text->trimmed())) {
        // An absent text gets the same toast as an invalid one.
        AppSnackBar::showError(Localization::tr(QStringLiteral("domainOrIp")));
        return;
    }
    // The search is repeated only when the controller accepted the domain.
    if (m_settings && m_settings->addDomainDirect(text))
        searchAgain();
}

// With an empty search field no search is run, and the full rule list stays shown.
void DomainRuleSetScreen::searchAgain()
{
    // Search results are copies: the shown list follows a change through a new search.
    if (m_settings && !m_search->text().isEmpty())
        m_settings->searchDomain(m_search->text());
}

void DomainRuleSetScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("domainRuleSet")));
    m_switch->setChecked(SharedStore::isDirectDomain());
    m_switchLabel->setText(Localization::tr(QStringLiteral("activateRuleSet")));
    m_search->editor()->setPlaceholderText(Localization::tr(QStringLiteral("searchDomain")));
    m_nothingFound->setText(Localization::tr(QStringLiteral("noDomainExist")));

    // Search results take the place of the rule list while they exist; without a controller the
    // list is empty.
    const bool searching = m_settings && m_settings->domainSearchResults().has_value();
    const QList<DomainRule> shown = !m_settings ? QList<DomainRule>()
                                    : searching ? *m_settings->domainSearchResults()
                                                : m_settings->domainRules().value_or(QList<DomainRule>());
    // The "nothing found" text shows only for an empty search result; an empty rule list with no
    // search shows the empty scroll area instead.
    const bool nothingFound = searching && shown.isEmpty();
    m_nothingFound->setVisible(nothingFound);
    m_scroll->setVisible(!nothingFound);
    // An unchanged list leaves the cards alone, so repeated changed signals cost nothing.
    if (m_built && shown == m_shown)
        return;
    const auto domains = [](const QList<DomainRule> &rules) {
        QStringList list;
        for (const DomainRule &rule : rules)
            list << rule.domain;
        return list;
    };
    // The same domains in the same order mean only marks can differ. If [a with block, b] becomes
    // [a with direct, b], card 0 just gets setMarks; adding or removing a domain, or reordering
    // the list, rebuilds it.
    const bool sameRows = m_built && domains(shown) == domains(m_shown);
    m_built = true;
    m_shown = shown;
    if (sameRows) {
        // Only marks changed: the cards stay, and so do the scroll position and focus.
        const QList<DomainRuleCard *> current = cards();
        for (qsizetype i = 0; i < current.size(); ++i)
            current[i]->setMarks(shown.at(i));
        return;
    }

    // The position is read before the swap and set back after it, so a rebuild does not send the
    // list to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto *list = new QWidget;
    auto *cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 0, 72); // room to scroll the last card above the add button
    cards->setSpacing(10);
    // Each card's handlers hold a guarded pointer, so a handler that runs after the screen is gone
    // does nothing.
    const QPointer<DomainRuleSetScreen> self(this);
    for (const DomainRule &rule : shown) {
        auto *card = new DomainRuleCard(
            rule,
            [self](const DomainRule &changed) {
                if (self && self->m_settings) {
                    self->m_settings->editDomainDirect(changed);
                    self->searchAgain();
                }
            },
            [self](const DomainRule &gone) {
                if (self && self->m_settings) {
                    self->m_settings->removeDomainDirect(gone);
                    self->searchAgain();
                }
            },
            list);
        cards->addWidget(card);
    }
    cards->addStretch();
    // The old cards may still be in one of their own handlers: they go on the next turn.
    m_add->setFollowing(false);
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    clearScrollArea(list, m_scroll); // the page's gradient shows between the cards
    m_list = list;
    m_scroll->verticalScrollBar()->setValue(scrolled);
    m_add->setFollowing(true);
}

} // namespace velmorant
