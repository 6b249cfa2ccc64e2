/*
 * Builds the two pages of the fastest-server search and the widgets they draw. FastConnectScreen
 * lists the login response's SIM providers as ProviderRow entries. A tap stores that provider as
 * the choice and asks for a redraw. updateView greys every row except the chosen one and rebuilds
 * the connect button whenever its enabled look must change. The button passes the choice to
 * MainController::prepareForCheckingConnection on a detached task. FastConnectScreen2 rereads the
 * controller's provider and ping progress on each change announcement and shows them over a
 * WaveView; closing it leaves the search and cancels one still running.
 */
#include "ui/screens/fast_connect/fast_connect_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/utils/language_text.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_parts.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace velmorant {

namespace {

const QColor kChosenName(0x23, 0x23, 0x23);
const QColor kOtherName(0x7A, 0x7A, 0x7A);
// Design height, scaled by scaledH, that WaveBody keeps free of the wave at the bottom of the
// body.
constexpr int kBottomBand = 140;

// Layout calls take whole pixels, so the scaled design length is rounded rather than truncated; a
// scaled 15.6 becomes 16, not 15.
int scaledH(double length)
{
    return static_cast<int>(std::lround(ScreenUtil::h(length)));
}

QLabel *headingLabel()
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s17(), 600));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// Colour blend with a neutral grey: the picture's light and dark stay, its hues go.
QImage greyed(QImage image)
{
    // Converting first lets every scanline be read as QRgb whatever format the file loaded in;
    // alpha is copied through so transparent corners stay transparent.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

QPixmap rounded(const QImage &image, int side, double radius)
{
    // Drawn at twice the resolution and then marked with device pixel ratio 2, so the pixmap lays
    // out as side by side logical pixels but stays sharp on dense screens; side 40 with radius 8
    // gives an 80 by 80 backing with corners of 16.
    const qreal ratio = 2.0;
    QPixmap out(QSize(side, side) * ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side * ratio, side * ratio), radius * ratio, radius * ratio);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(0, 0, side * ratio, side * ratio), image);
    painter.end();
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace

QString providerName(const ISP &isp)
{
    return translatedText(isp.langs).value_or(QString());
}

QPixmap providerPicture(const ISP &isp, int side, bool grey)
{
    // Twice the side, matching the ratio in rounded, so the letter tile is never scaled up.
    const int pixels = side * 2;
    QImage image;
    const QString file =
        shippedPicture(QString::fromStdString(isp.iconCode.value_or(std::string())), QStringLiteral("png"));
    // An empty path skips loading, which leaves the image null and leads to the letter tile below.
    if (!file.isEmpty())
        image.load(file);
    if (image.isNull()) {
        // No shipped picture: a tile with the name's first letter.
        image = QImage(pixels, pixels, QImage::Format_ARGB32);
        image.fill(QColor(0x3B, 0x6E, 0xD8));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::white);
        painter.setFont(AppFonts::font(AppFonts::appFont(), pixels * 0.45, 800));
        QString name = providerName(isp);
        // Falls back from the translated name to the icon code; if both are empty the tile shows
        // "?".
        if (name.isEmpty())
            name = QString::fromStdString(isp.iconCode.value_or(std::string()));
        const QString letter = name.isEmpty() ? QStringLiteral("?") : cutAtCharacterBoundary(name, 1).toUpper();
        painter.drawText(image.rect(), Qt::AlignCenter, letter);
    }
    // The corner radius is a fifth of the side: side 40 gives radius 8, and side 102 gives 20.4.
    return rounded(grey ? greyed(image) : image, side, side * 0.2);
}

QString progressLine(double progress)
{
    // Progress is a fraction: 0.375 gives lround(37.5) = 38, and the line ends with "<b>38%</b>".
    // The description is escaped because the label shows rich text.
    const long percent = std::lround(progress * 100);
    const QString number = Localization::digits(QString::number(percent));
    return DoubleExt::connectionTestingDes(progress).toHtmlEscaped() + QStringLiteral(" - <b>") + number
           + QStringLiteral("%</b>");
}

// --- ProviderRow ---

ProviderRow::ProviderRow(const ISP &isp, std::function<void()> onTap, QWidget *parent)
    : RippleSurface(parent), m_isp(isp)
{
    setObjectName(QStringLiteral("providerRow"));
    setOnTap(std::move(onTap));
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    // 40 by 40, the side passed to providerPicture. With the 8 pixel top and bottom margins this
    // gives the 56 pixel row height that FastConnectScreen assumes.
    m_picture = new QLabel;
    m_picture->setFixedSize(40, 40);
    m_name = new QLabel(providerName(isp));
    m_name->setObjectName(QStringLiteral("providerName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 600));
    // The labels let mouse events through so that presses land on the RippleSurface, which carries
    // the tap.
    for (QLabel *label : {m_picture, m_name}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
    row->addStretch();
    // m_chosen starts true, so this call gets past the equality guard in setChosen and paints the
    // grey picture and name once.
    setChosen(false);
}

void ProviderRow::setChosen(bool chosen)
{
    // updateView calls this for every row on each refresh; the guard keeps the pictures from being
    // redrawn when nothing changed.
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    m_picture->setPixmap(providerPicture(m_isp, 40, !chosen));
    m_name->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg((chosen ? kChosenName : kOtherName).name()));
}

// --- FastConnectScreen ---

FastConnectScreen::FastConnectScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("FastConnectScreen"));
    // The controller may be absent, and every later use checks m_main; follow ties the page to the
    // controller's changed signal.
    m_main = registeredMainController();
    if (m_main)
        follow(m_main.data(), &MainController::changed);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaledH(16));
    m_heading = headingLabel();
    m_heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(m_heading);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 6, 0, 6);
    rows->setSpacing(2);
    // If the controller, login response, data or SIM provider list is missing, no rows are built,
    // and the card's minimum height falls to 12.
    if (m_main && m_main->loginRp() && m_main->loginRp()->data && m_main->loginRp()->data->simIsps)
        for (const ISP &isp : *m_main->loginRp()->data->simIsps) {
            // The row starts with an empty tap because the callback set next captures its own ISP
            // copy. The tap only records the choice and requests an update, so updateView is the
            // one place that colours the rows.
            auto *row = new ProviderRow(isp, {});
            row->setOnTap([this, isp] {
                m_choice = isp;
                requestUpdate();
            });
            rows->addWidget(row);
            m_rows.push_back(row);
        }
    rows->addStretch();
    QScrollArea *scroll = transparentScroll(list, QStringLiteral("providerList"));
    AppCard::Options card;
    card.maxHeight = scaledH(350);
    card.color = QColor(Qt::white);
    auto *providers = new AppCard(scroll, card);
    providers->setObjectName(QStringLiteral("providerCard"));
    // The providers read the same in every language.
    providers->setLayoutDirection(Qt::LeftToRight);
    // The row height is 40 + 8 + 8 = 56, plus 2 for row spacing. Three providers give 3 × 58 + 12
    // = 186, where 12 is the list's 6 + 6 margins. The result is capped at the scaled 350 that
    // also bounds the card.
    const int rowHeight = 56 + 2;
    providers->setMinimumHeight(std::min(scaledH(350), static_cast<int>(m_rows.size()) * rowHeight + 12));
    column->addWidget(providers);
    column->addStretch();
    m_buttonHolder = new QVBoxLayout;
    column->addLayout(m_buttonHolder);

    m_scaffold = backPage(this, QStringLiteral("fastestConnection"), body);
    updateView();
}

void FastConnectScreen::updateView()
{
    // The title and heading are set on every update, so a change of language shows without
    // rebuilding the page.
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("fastestConnection")));
    m_heading->setText(Localization::tr(QStringLiteral("selectYourInternet")));
    for (ProviderRow *row : m_rows)
        row->setChosen(m_choice && row->isp().iconCode == m_choice->iconCode && row->isp().langs == m_choice->langs);
    const bool chosen = m_choice.has_value();
    // No setter is used for the look: when the choice flips it, the old button is deleted and a
    // new one is added to the holder. The first call creates one, since deleting null does
    // nothing.
    if (!m_connect || m_connect->enabledLook() != chosen) {
        delete m_connect;
        m_connect = new BoltButton([this] { connectTapped(); }, chosen);
        m_connect->setObjectName(QStringLiteral("connectButton"));
        m_buttonHolder->addWidget(m_connect);
    }
}

void FastConnectScreen::connectTapped()
{
    // The button can exist without a choice, so the tap itself checks and shows an error snack bar
    // instead of starting a search.
    if (!m_choice) {
        AppSnackBar::showError(Localization::tr(QStringLiteral("selectYourNetwork")));
        return;
    }
    if (!m_main)
        return;
    CheckingConnectionOptions options;
    options.internetProviderType = m_choice;
    // The search task runs without this page waiting on it and is logged under the given label.
    startDetached(logUi(), m_main->prepareForCheckingConnection(options), QStringLiteral("fastest-server search"));
}

// --- WaveView ---

WaveView::WaveView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("waveView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_phase.setStartValue(0.0);
    // One full sine period per 2.4 seconds, repeating without end (loop count -1); each new value
    // repaints the widget.
    m_phase.setEndValue(2 * std::numbers::pi);
    m_phase.setDuration(2400);
    m_phase.setLoopCount(-1);
    connect(&m_phase, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void WaveView::showEvent(QShowEvent *)
{
    // The animation runs only while the wave is visible, so a hidden page keeps no timer going.
    m_phase.start();
}

void WaveView::hideEvent(QHideEvent *)
{
    m_phase.stop();
}

void WaveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double phase = m_phase.currentValue().toDouble();
    // Six lines centred at 45% of the height. For line i the amplitude is (5% + 2.5%·i) of the
    // height, scaled between 0.5 and 1 by the phase. With height 400 and i = 2 it swings between
    // 20 and 40 pixels.
    const double middle = height() * 0.45;
    constexpr int lines = 6;
    for (int i = 0; i < lines; ++i) {
        const double amplitude = height() * (0.05 + 0.025 * i) * (0.75 + 0.25 * std::sin(phase * 2 + i));
        const double wavelength = width() * (0.9 + 0.15 * i);
        QPainterPath path;
        // A point every 4 pixels; the wavelength widens by 15% of the width for each line, so the
        // lines drift apart.
        for (int x = 0; x <= width(); x += 4) {
            const double y = middle + amplitude * std::sin(2 * std::numbers::pi * x / wavelength + phase + i * 0.7);
            if (x == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        // Alpha falls from 40 + 18·6 = 148 for the first line to 58 for the last.
        QColor colour(255, 255, 255, 40 + 18 * (lines - i));
        painter.setPen(QPen(colour, 1.6));
        painter.drawPath(path);
    }
}

// --- ThinProgressBar ---

ThinProgressBar::ThinProgressBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progressBar"));
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThinProgressBar::setValue(double value)
{
    // Values outside 0 to 1 are clamped, so a progress of 1.2 fills the bar and does not overflow
    // it.
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = height() / 2.0;
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawRoundedRect(rect(), radius, radius);
    QRectF filled(0, 0, width() * m_value, height());
    if (isRightToLeft())
        filled.moveRight(width());
    painter.setBrush(BoltButton::kEnabled);
    painter.drawRoundedRect(filled, radius, radius);
}

// --- FastConnectScreen2 ---

namespace {

// The page's body: the wave behind, leaving a band at the bottom, and the column in front.
class WaveBody : public QWidget {
public:
    WaveBody(WaveView *wave, QWidget *parent = nullptr) : QWidget(parent), m_wave(wave)
    {
        // The wave becomes a child of the body and is lowered, so the column's widgets paint above
        // it.
        m_wave->setParent(this);
        m_wave->lower();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Clamped at zero so a body shorter than the band gives an empty wave, not a negative
        // height.
        m_wave->setGeometry(0, 0, width(), std::max(0, height() - scaledH(kBottomBand)));
    }

private:
    WaveView *m_wave;
};

} // namespace

FastConnectScreen2::FastConnectScreen2(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("FastConnectScreen2"));
    m_main = registeredMainController();
    if (m_main)
        follow(m_main.data(), &MainController::changed);

    m_wave = new WaveView;
    auto *body = new WaveBody(m_wave);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaledH(10));
    m_heading = headingLabel();
    m_heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(m_heading);
    // Stretches of 1 above and 2 below set the picture and name nearer the top, with the button,
    // bar and text at the bottom.
    column->addStretch(1);
    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("providerPicture"));
    m_picture->setFixedSize(102 + 8, 102 + 8);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("border: 3px solid white; border-radius: 18px; background: white;"));
    column->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_name = headingLabel();
    m_name->setObjectName(QStringLiteral("providerName"));
    column->addWidget(m_name);
    column->addStretch(2);
    m_connecting = new ConnectingButton;
    m_connecting->setObjectName(QStringLiteral("connectingButton"));
    column->addWidget(m_connecting);
    m_bar = new ThinProgressBar;
    column->addWidget(m_bar);
    m_progress = new QLabel;
    m_progress->setObjectName(QStringLiteral("progressText"));
    // Rich text because progressLine returns bold markup around the percentage.
    m_progress->setTextFormat(Qt::RichText);
    m_progress->setWordWrap(true);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 400));
    m_progress->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(m_progress);

    m_scaffold = backPage(this, QStringLiteral("fastestConnection"), body);
    updateView();
}

FastConnectScreen2::~FastConnectScreen2()
{
    // A controller that is already gone leaves nothing to stop.
    if (!m_main)
        return;
    m_main->leaveSearch();
    // A test that never reports would hold the search: end it now.
    if (m_main->isSearching())
        m_main->cancelSearch();
}

void FastConnectScreen2::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("fastestConnection")));
    m_heading->setText(Localization::tr(QStringLiteral("selectedInternet")));
    if (!m_main)
        return;
    // Without a provider a default ISP is shown: an empty name and the "?" tile.
    const ISP isp = m_main->internetProviderType().value_or(ISP{});
    // The picture is rebuilt only when the icon code changes or none has been set yet; on the
    // first call the code is empty and the pixmap is null.
    if (m_shownProvider != isp.iconCode || m_picture->pixmap().isNull()) {
        m_shownProvider = isp.iconCode;
        m_picture->setPixmap(providerPicture(isp, 102, false));
    }
    m_name->setText(providerName(isp));
    // The bar clamps the value, while the text prints it as given.
    m_bar->setValue(m_main->pingProgress());
    m_progress->setText(progressLine(m_main->pingProgress()));
}

} // namespace velmorant
