/*
 * Builds the settings bottom sheets: the language list, the tunnel/proxy choice and a scrolling
 * description. Each show function gets the global DialogHost, builds a BlurredSheet, fills its
 * content layout with a title and rows, then passes it to openSheet, which takes the blurred
 * backdrop and hands the layer to the host. The sheet places its panel along the bottom whenever
 * it resizes or the panel's layout changes, and reports through the placed callback whether the
 * content fits. A press and a release both outside the panel dismiss it; a row tap dismisses it
 * first, then acts through a guarded controller pointer.
 */
#include "ui/screens/settings/settings_sheets.h"

#include "ui/widgets/control_support.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "data/datastores/local/shared_store.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velmorant {

namespace {

// Sigma handed to gaussianBlur when cover takes the page picture.
constexpr double kBlurSigma = 1.5;
// Corner radius of the panel outline, also the amount the outline runs below the panel.
constexpr int kPanelRadius = 15;

// The panel: it takes every press, so only one outside it closes the sheet.
class SheetPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The rounded rectangle reaches kPanelRadius below the widget, so its bottom corners fall
    // outside and only the top two show rounded.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kPanelRadius), kPanelRadius, kPanelRadius);
        painter.fillPath(outline, ThemeHolder::current().drawerBackground);
    }
    // Accepting here stops presses on the panel from going on to the sheet layer underneath.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// Plain text, so a translated string is never read as markup; wrapped, weight 700, coloured white
// through the WindowText role.
QLabel *sheetTitle(const QString &text, double size, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(AppFonts::font(AppFonts::appFont(), size, 700));
    QPalette ink = title->palette();
    ink.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(ink);
    return title;
}

// Null when no global host exists; the miss is logged and every caller returns without building a
// sheet.
DialogHost *sheetHost()
{
    DialogHost *host = DialogHost::global();
    if (!host)
        appPrint(logUi(), QStringLiteral("no layer stack for a settings sheet"));
    return host;
}

void openSheet(DialogHost *host, std::unique_ptr<BlurredSheet> sheet)
{
    // The raw pointer is kept because the sheet is moved into the host, which owns it from then
    // on.
    BlurredSheet *layer = sheet.get();
    // Must come before open: it grabs the page picture and sizes the layer to the host.
    layer->cover(host);
    host->open(std::move(sheet), true);
    // Placed by itself: it follows the barrier it stands on.
    layer->parentWidget()->installEventFilter(layer);
    // Sets the first size at once; the filter only reacts to later resizes.
    layer->setGeometry(layer->parentWidget()->rect());
}

// `label` is what the row shows; `code` goes to updateLanguage and is compared with the stored
// language.
struct LanguageRow {
    const char *label;
    const char *code;
};
// Each language under its own name.
constexpr LanguageRow kLanguages[] = {
    {"English", "en"}, {"Español", "es"}, {"العربية", "ar"}, {"فارسی", "fa"}, {"Türkçe", "tr"}, {"中文", "zh"},
};

} // namespace

// The layer paints only the backdrop; the panel paints itself. The content layout gets stretch 1,
// so it takes whatever height the handle and margins leave.
BlurredSheet::BlurredSheet(std::optional<int> panelHeight, QWidget *parent)
    : Layer(Placement::Free, parent), m_panelHeight(panelHeight), m_panel(new SheetPanel(this))
{
    setBackground(Qt::transparent);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(20, 10, 20, 16);
    auto *handle = new QFrame(m_panel);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(QStringLiteral("#dragHandle { background: rgba(255, 255, 255, 120); border-radius: 2px; }"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    m_content = new QVBoxLayout;
    m_content->setSpacing(6);
    layout->addLayout(m_content, 1);
    // Routes the panel's LayoutRequest events to eventFilter, so the panel is placed again when
    // its content changes size.
    m_panel->installEventFilter(this);
}

// The picture is taken once, at open, and paintEvent stretches it over later sizes. With no page
// widget the backdrop stays null and nothing is drawn behind the panel.
void BlurredSheet::cover(DialogHost *host)
{
    QWidget *page = host->parentWidget();
    if (page)
        m_backdrop = gaussianBlur(backdropPicture(page).toImage(), kBlurSigma);
    setGeometry(host->rect());
}

// Example: panelHeight 400, needed 250, window 700 gives 400; needed 520 gives 520; a 480-high
// window caps it at 480 and the callback gets false. With no panelHeight, value_or(0) makes it the
// needed height.
void BlurredSheet::placePanel()
{
    QLayout *layout = m_panel->layout();
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width()) : layout->totalSizeHint().height();
    // A fixed height grows only when its content would be cut.
    const int height = std::min(std::max(m_panelHeight.value_or(0), needed), this->height());
    // Anchored to the bottom edge at full width, so the backdrop shows above it.
    m_panel->setGeometry(0, this->height() - height, width(), height);
    if (m_onPlaced)
        m_onPlaced(needed <= this->height());
}

void BlurredSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
}

// Remembers where the press began; a press inside that is dragged out and released outside does
// not dismiss.
void BlurredSheet::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    m_pressedOutside = !m_panel->geometry().contains(event->position().toPoint());
}

void BlurredSheet::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_pressedOutside && !m_panel->geometry().contains(event->position().toPoint()))
        done(Dismissed);
    m_pressedOutside = false;
}

// Two objects are watched: the parent, whose resize refills the layer, and the panel, whose layout
// request places it again. The events then go on to Layer unchanged.
bool BlurredSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (event->type() == QEvent::LayoutRequest && watched == m_panel)
        placePanel();
    return Layer::eventFilter(watched, event);
}

// The panel's height depends on both the window's height and its width, so every resize places it
// again.
void BlurredSheet::resizeEvent(QResizeEvent *event)
{
    Layer::resizeEvent(event);
    placePanel();
}

// The context widget is not used. The panel is 400 design units high, rounded to whole pixels.
void showChangeLanguageBottomSheet(QWidget *, SettingsController &settings)
{
    DialogHost *host = sheetHost();
    if (!host)
        return;
    auto sheet = std::make_unique<BlurredSheet>(static_cast<int>(std::lround(ScreenUtil::h(400))));
    sheet->setObjectName(QStringLiteral("ChangeLanguageBottomSheet"));
    BlurredSheet *layer = sheet.get();
    layer->content()->addWidget(
        sheetTitle(Localization::tr(QStringLiteral("settingsAppLanguage")), AppFonts::s18(), layer->panel()));
    const QString current = SharedStore::getLanguage();
    // A tap after the controller is destroyed then changes nothing instead of reaching a dead
    // object.
    QPointer<SettingsController> controller(&settings);
    for (const LanguageRow &row : kLanguages) {
        // Compared with the stored language to tick the current row.
        const QString code = QString::fromLatin1(row.code);
        auto *tile = new CheckListTile(
            QString::fromUtf8(row.label),
            [layer, controller, code] {
                layer->done(Layer::Dismissed); // the sheet goes first, then the whole window changes
                // The language change runs as a detached task, logged under "language change" if
                // it fails.
                if (controller)
                    startDetached(logUi(), controller->updateLanguage(code), QStringLiteral("language change"));
            },
            current == code, layer->panel());
        tile->setObjectName(QStringLiteral("language_") + code);
        layer->content()->addWidget(tile);
    }
    // Keeps the rows at the top when the panel is taller than they need.
    layer->content()->addStretch();
    openSheet(host, std::move(sheet));
}

void showInterfaceAdapterBottomSheet(QWidget *, SettingsController &settings)
{
    DialogHost *host = sheetHost();
    if (!host)
        return;
    // A 250-unit panel for the title, description and two rows.
    auto sheet = std::make_unique<BlurredSheet>(static_cast<int>(std::lround(ScreenUtil::h(250))));
    sheet->setObjectName(QStringLiteral("ChangeInterfaceAdapterBottomSheetBody"));
    BlurredSheet *layer = sheet.get();
    layer->content()->addWidget(
        sheetTitle(Localization::tr(QStringLiteral("adapterInterfaceTitle")), AppFonts::s18(), layer->panel()));
    auto *description = new JustifiedText(Localization::tr(QStringLiteral("adapterInterfaceDes")),
                                          AppFonts::font(AppFonts::appFont(), AppFonts::s12()),
                                          QColor(255, 255, 255, 200), 1.2, layer->panel());
    description->setObjectName(QStringLiteral("adapterDescription"));
    // At least the block's height; a longer text makes it taller rather than being cut.
    description->setMinimumHeight(static_cast<int>(std::lround(ScreenUtil::h(65))));
    layer->content()->addWidget(description);
    // Ticks the row of the stored mode.
    const InterfaceAdapterMode stored = SharedStore::getInterfaceAdapter();
    QPointer<SettingsController> controller(&settings);
    for (const InterfaceAdapterMode mode : {InterfaceAdapterMode::TUNNEL, InterfaceAdapterMode::PROXY}) {
        // One key serves for the translated label and the tile's object name.
        const QString key = mode == InterfaceAdapterMode::TUNNEL ? QStringLiteral("tunnel") : QStringLiteral("proxy");
        auto *tile = new CheckListTile(
            Localization::tr(key),
            [layer, controller, mode] {
                // Same order as the language sheet: the sheet closes before the controller is
                // asked.
                layer->done(Layer::Dismissed);
                if (controller)
                    controller->updateInterfaceAdapterMode(mode);
            },
            stored == mode, layer->panel());
        tile->setObjectName(QStringLiteral("mode_") + key);
        layer->content()->addWidget(tile);
    }
    layer->content()->addStretch();
    openSheet(host, std::move(sheet));
}

void descriptionBottomSheet(QWidget *, const QString &title, const QString &text)
{
    DialogHost *host = sheetHost();
    if (!host)
        return;
    // No fixed height: the panel takes its content's height, capped by the window.
    auto sheet = std::make_unique<BlurredSheet>(std::nullopt);
    sheet->setObjectName(QStringLiteral("KillSwitchBottomSheet"));
    BlurredSheet *layer = sheet.get();

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // An empty title adds no row, so the text starts at the top.
    if (!title.isEmpty())
        column->addWidget(sheetTitle(title, AppFonts::s20(), inner));
    auto *body = new JustifiedText(text, AppFonts::font(AppFonts::appFont(), AppFonts::s14()), Qt::white, 2.0, inner);
    body->setObjectName(QStringLiteral("descriptionText"));
    column->addWidget(body);

    // Sized to its content; the window's height bounds it and the rest scrolls.
    class FittingScroll : public QScrollArea {
    public:
        using QScrollArea::QScrollArea;
        bool hasHeightForWidth() const override { return true; }
        // The full text height at the given width, or 0 without content or layout; placePanel's
        // totalHeightForWidth picks this up as the scroll area's need.
        int heightForWidth(int width) const override
        {
            const QWidget *content = widget();
            return content && content->layout() ? content->layout()->totalHeightForWidth(width) : 0;
        }
        // At least 200 is used as the width, so before the first layout a tiny width does not
        // yield a huge hint.
        QSize sizeHint() const override { return {width(), heightForWidth(std::max(width(), 200))}; }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The content's size changed (its fonts are settled once it is shown): the panel sizes again.
            if (watched == widget() && event->type() == QEvent::LayoutRequest)
                updateGeometry();
            return QScrollArea::eventFilter(watched, event);
        }
    };
    auto *scroll = new FittingScroll(layer->panel());
    scroll->setObjectName(QStringLiteral("descriptionScroll"));
    clearScrollArea(inner, scroll);
    // A bar shown while the panel was still settling would narrow the text for good.
    layer->setOnPlaced([scroll](bool fits) {
        // When everything fits the bar is off for good; otherwise it shows when needed.
        scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    });
    // The height-for-width flag makes the panel layout ask heightForWidth rather than use a fixed
    // hint.
    QSizePolicy policy = scroll->sizePolicy();
    policy.setHeightForWidth(true);
    scroll->setSizePolicy(policy);
    layer->content()->addWidget(scroll);
    openSheet(host, std::move(sheet));
}

} // namespace velmorant
