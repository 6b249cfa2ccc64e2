/*
 * Builds the DNS screen as one card of check-box rows, one per preset from getDns, with each name
 * translated. A tap on a row or on its box goes to choose, which stores the index as text in
 * SharedStore, redraws the ticks and raises the changed signal of each controller it was given.
 * updateView reads the stored choice back through dnsPresetIndex and sets every tick from it, so
 * the ticks show what the store holds rather than what was clicked.
 */
#include "ui/screens/settings/dns_screen.h"

#include "core/plugin_port/dns_presets.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmorant {

namespace {

std::vector<DnsPreset> presets()
{
    // The names are translated on each call, so a call made after a language change returns the
    // new names.
    return getDns([](const QString &key) { return Localization::tr(key); });
}

} // namespace

DnsCheckTile::DnsCheckTile(std::function<void()> onTap, const QString &label, bool ticked, QWidget *parent)
    : QWidget(parent)
{
    m_check = new AppCheckBox(this);
    m_check->setFixedSize(30, 48);
    m_check->setChecked(ticked);
    // A tick never clears here: a click on the ticked box chooses it again.
    connect(m_check, &AppCheckBox::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    // The label ignores the mouse, so a press on it passes to the tile and on to the ripple row
    // around it, which also calls choose.
    m_label = new ElidedText(label, AppFonts::font(AppFonts::appFont(), AppFonts::s16()), Qt::white, this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    row->addWidget(m_check);
    row->addWidget(m_label, 1);
}

void DnsCheckTile::setLabel(const QString &label)
{
    m_label->setText(label);
}

QString DnsCheckTile::label() const
{
    return m_label->text();
}

QString DnsCheckTile::shownLabel() const
{
    return m_label->shownText();
}

void DnsCheckTile::setTicked(bool ticked)
{
    m_check->setChecked(ticked);
}

bool DnsCheckTile::ticked() const
{
    return m_check->isChecked();
}

DnsScreen::DnsScreen(MainController *main, SettingsController *settings, QWidget *parent)
    : AppScreen(parent), m_main(main), m_settings(settings)
{
    setObjectName(QStringLiteral("DnsScreen"));
    if (main)
        follow(main, &MainController::changed);
    if (settings)
        follow(settings, &SettingsController::changed);

    // The block's height is fixed, and each row gets an equal share of it through stretch factor
    // 1.
    const int blockHeight = static_cast<int>(std::lround(ScreenUtil::h(188)));
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("dnsRows"));
    block->setFixedHeight(blockHeight);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<DnsPreset> list = presets();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int index = static_cast<int>(i);
        // Tiles start unticked; the updateView call at the end of the constructor sets the tick
        // from the store.
        auto *tile = new DnsCheckTile([this, index] { choose(index); }, list[i].name, false);
        tile->setObjectName(QStringLiteral("dnsTile%1").arg(index));
        // The box and the row both call choose(index), so a tap on the box or anywhere else on the
        // row picks the same preset.
        auto *row = new AppCardRipple(tile, [this, index] { choose(index); });
        row->setObjectName(QStringLiteral("dnsRow%1").arg(index));
        // Only the outer corners are rounded, so the highlight follows the card.
        const double top = i == 0 ? 10 : 0;
        const double bottom = i + 1 == list.size() ? 10 : 0;
        row->setRadii({top, top, bottom, bottom});
        column->addWidget(row, 1);
        m_rows << row;
        m_tiles << tile;
    }
    AppCard::Options cardOptions;
    cardOptions.height = blockHeight;
    auto *card = new AppCard(block, cardOptions);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(card);
    bodyColumn->addStretch();

    m_scaffold = fillWithFrame(this, Localization::tr(QStringLiteral("changeDns")), body);
    updateView();
}

void DnsScreen::choose(int index)
{
    // The choice is stored as the index's decimal text, so preset 2 is stored as "2".
    const QString choice = QString::number(index);
    SharedStore::setSelectedDns(choice);
    updateView(); // the tick moves at once
    // The settings row and the home screen's entry show the new name.
    if (m_settings)
        Q_EMIT m_settings->changed();
    if (m_main)
        Q_EMIT m_main->changed();
}

void DnsScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("changeDns")));
    const std::vector<DnsPreset> list = presets();
    // A stored value outside the presets reads as the first one, as everywhere else.
    const int chosen = dnsPresetIndex(SharedStore::getSelectedDns());
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        // Labels are set again as well, so a language change renames the rows; tiles and presets
        // are paired by position.
        m_tiles[i]->setLabel(list.at(static_cast<std::size_t>(i)).name);
        m_tiles[i]->setTicked(i == chosen);
    }
}

} // namespace velmorant
