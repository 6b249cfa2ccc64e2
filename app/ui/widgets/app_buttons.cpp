/*
 * Draws the app's tappable buttons; each is a RippleSurface that takes its tap callback in the
 * constructor and paints itself in paintSurface. Every button fills a rounded shape, and some
 * first lay a glow or shadow from paintRoundedGlow into room left around that shape. Each then
 * draws its label with paintCentredText, which shrinks the font to the box and elides whatever
 * still overflows. Sizes come from optional options or fixed numbers scaled by ScreenUtil, and
 * sizeHint falls back to a default width.
 */
#include "ui/widgets/app_buttons.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "logic/main_controller.h"
#include "ui/widgets/fitted_font.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace velmorant {

namespace {

// The bolt widget is this tall, and its button is drawn at kBoltButtonHeight inside it. The
// difference, split over both sides, is the margin the glow fills: with unscaled values, (60 - 55)
// / 2 = 2.5.
constexpr double kBoltBoxHeight = 60;
constexpr double kBoltButtonHeight = 55;

// Scales the alpha the colour already has rather than replacing it, so a colour at alpha 0.5 given
// opacity 0.6 ends at 0.3.
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Light fills take dark text.
QColor textOn(const QColor &fill)
{
    // A fill counts as light only when it is both mostly opaque (alpha above 128) and lighter than
    // 0.6. An opaque white fill gets dark grey text, while a fill at alpha 128 or less gets white
    // text however light it is.
    return fill.alpha() > 128 && fill.lightnessF() > 0.6 ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white);
}

} // namespace

// The colour is taken by value because its alpha is rewritten for each ring.
void paintRoundedGlow(QPainter &painter, const QRectF &box, double radius, QColor color, double spread)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // There is one ring per whole unit of spread, and at least one. A spread of 2.5 gives 3 rings,
    // about 0.83 apart.
    const int rings = std::max(1, static_cast<int>(std::ceil(spread)));
    const double baseAlpha = color.alphaF();
    // Rings are drawn from the widest inwards, so the overlaps pile up toward the box. With spread
    // 3 and alpha 0.3, the rings grow by 3, 2 and 1 at alphas of about 0.033, 0.067 and 0.1.
    for (int i = rings; i >= 1; --i) {
        const double grow = spread * i / rings;
        // This reduces to baseAlpha * (1 - (i - 1) / rings) / rings. The innermost ring gets
        // baseAlpha / rings, and each wider ring gets a smaller share.
        color.setAlphaF(baseAlpha * 0.5 * (1.0 - double(i - 1) / rings) / rings * 2);
        painter.setBrush(color);
        painter.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    painter.restore();
}

void paintCentredText(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color)
{
    painter.save();
    // A longer language's label is drawn smaller before it is cut.
    const QFont fitted = fittedFont(font, text, static_cast<int>(box.width()));
    // What it was drawn at, for the layout checks that look for text shrunk too far.
    if (auto *widget = dynamic_cast<QWidget *>(painter.device())) {
        // The properties are set only when the painter draws straight onto a widget; painting to a
        // pixmap or image skips this step.
        widget->setProperty("fittedFont", fitted);
        widget->setProperty("styleFont", font);
    }
    painter.setFont(fitted);
    painter.setPen(color);
    // Eliding runs after fitting, for labels that fittedFont alone could not make fit.
    const QString shown = QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

AppButton::AppButton(Options options, QWidget *parent) : RippleSurface(parent), m_options(std::move(options))
{
    setOnTap(m_options.onTap);
    // Without an explicit height or width, the button is laid out from sizeHint: 200 wide and
    // h(50) tall.
    if (m_options.height)
        setFixedHeight(*m_options.height);
    if (m_options.width)
        setFixedWidth(*m_options.width);
}

QSize AppButton::sizeHint() const
{
    return {m_options.width.value_or(200), m_options.height.value_or(static_cast<int>(ScreenUtil::h(50)))};
}

void AppButton::paintSurface(QPainter &painter)
{
    const QRectF box(rect());
    // An explicit background colour replaces the gradient whatever the type.
    if (m_options.backgroundColor) {
        painter.setBrush(*m_options.backgroundColor);
    } else {
        const QColor blue = AppColorss::buttonGradientBlue1;
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, blue);
        // The fill fades from the blue on the left to the same blue at 0.6 alpha for NORMAL
        // buttons, or 0.5 for any other type.
        fill.setColorAt(1, withAlpha(blue, m_options.type == AppButtonType::NORMAL ? 0.6 : 0.5));
        painter.setBrush(fill);
    }
    painter.setPen(Qt::NoPen);
    painter.drawPath(outline(box));
    const QColor textColor = m_options.textColor.value_or(
        m_options.type == AppButtonType::NORMAL ? QColor(Qt::white) : AppColorss::forgotPasswordTextColor);
    paintCentredText(painter, box.adjusted(8, 0, -8, 0), m_options.text,
                     AppFonts::font(AppFonts::appFont(), m_options.fontSize.value_or(AppFonts::s16())), textColor);
}

BoltButton::BoltButton(std::function<void()> onTap, bool enabledLook, QWidget *parent)
    : RippleSurface(parent), m_enabledLook(enabledLook)
{
    setOnTap(std::move(onTap));
    setRadii({15, 15, 15, 15});
    setFixedHeight(static_cast<int>(std::lround(ScreenUtil::h(kBoltBoxHeight))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BoltButton::sizeHint() const
{
    return {300, height()};
}

void BoltButton::paintSurface(QPainter &painter)
{
    const double buttonHeight = ScreenUtil::h(kBoltButtonHeight);
    // This inset is also the glow's spread below, so the glow exactly fills the margin between the
    // button and the widget's edge.
    const double inset = (height() - buttonHeight) / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (m_enabledLook)
        paintRoundedGlow(painter, box, 15, withAlpha(kEnabled, 0.6), inset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_enabledLook ? kEnabled : kDisabled);
    painter.drawRoundedRect(box, 15, 15);

    const QString label = Localization::tr(QStringLiteral("connect"));
    const QFont font = AppFonts::font(AppFonts::appFont_nunito_bold(), AppFonts::s17(), 700);
    const double iconSize = ScreenUtil::h(24);
    const double gap = 8;
    const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
    const double total = iconSize + gap + textWidth;
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // The icon, gap and label are centred together as one group. With an icon of 24, a gap of 8
    // and a label of 100, the total is 132 and the group starts 66 left of centre. Left to right,
    // the icon sits at start and the text at start + 32; right to left, the text sits at start and
    // the icon at start + 108.
    const double start = box.center().x() - total / 2;
    const QRectF icon(mirrored ? start + textWidth + gap : start, box.center().y() - iconSize / 2, iconSize, iconSize);
    const QRectF text(mirrored ? start : start + iconSize + gap, box.top(), textWidth + 1, box.height());
    const QPixmap flash = assetPixmap(QStringLiteral("assets/images/ic_flash_dark.png"), icon.size().toSize());
    // If the asset does not load, only the label is drawn, still offset as though the icon were
    // there.
    if (!flash.isNull())
        painter.drawPixmap(icon.toRect(), flash);
    // The faded button keeps the label readable: the grey darkens until it does.
    paintCentredText(painter, text, label, font, m_enabledLook ? kText : withContrast(kText, kDisabled));
}

ConnectingButton::ConnectingButton(QWidget *parent) : RippleSurface(parent)
{
    setRadii({15, 15, 15, 15});
    // The height equals the bolt's drawn button, not its taller box, because this button has no
    // glow margin.
    setFixedHeight(static_cast<int>(std::lround(ScreenUtil::h(kBoltButtonHeight))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([] {
        // Leaving the search is skipped when no MainController is registered, but navigation home,
        // which clears the stack, always happens.
        if (DependencyContainer::isRegistered<MainController>())
            DependencyContainer::find<MainController>().leaveSearch();
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    });
}

QSize ConnectingButton::sizeHint() const
{
    return {300, height()};
}

void ConnectingButton::paintSurface(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    // White on the light grey reads badly: the grey darkens until it reads.
    painter.setBrush(withContrast(kColor, Qt::white));
    painter.drawRoundedRect(QRectF(rect()), 15, 15);
    paintCentredText(painter, QRectF(rect()).adjusted(10, 0, -10, 0),
                     Localization::tr(QStringLiteral("connectingFastConnect")),
                     AppFonts::font(AppFonts::appFont(), AppFonts::s17(), 700), Qt::white);
}

CustomElevatedButton::CustomElevatedButton(std::function<void()> onTap, QString text, QWidget *parent)
    : RippleSurface(parent), m_text(std::move(text))
{
    setOnTap(std::move(onTap));
    setRadii({15, 15, 15, 15});
    // 165 by 52, with room below and around for the raised shadow.
    setFixedSize(165 + 16, 52 + 16);
}

QRectF CustomElevatedButton::buttonBox() const
{
    // This leaves 8 at each side, 4 above and 12 below in the 181 by 68 widget. The shadow, moved
    // down 4 and spread 8, reaches from 0 to 68 down and 0 to 181 across, exactly filling the
    // widget.
    return QRectF(8, 4, 165, 52);
}

void CustomElevatedButton::paintSurface(QPainter &painter)
{
    const QRectF box = buttonBox();
    QColor shadow = ThemeColors::shadow();
    shadow.setAlphaF(0.35);
    paintRoundedGlow(painter, box.translated(0, 4), 15, shadow, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(evenGradient(box.topLeft(), box.topRight(), ThemeColors::buttonGradient()));
    painter.drawRoundedRect(box, 15, 15);
    paintCentredText(painter, box.adjusted(8, 0, -8, 0), m_text,
                     AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(19), 700), Qt::white);
}

InverseElevatedButton::InverseElevatedButton(Options options, QWidget *parent)
    : RippleSurface(parent), m_options(std::move(options))
{
    setOnTap(m_options.onTap);
    setRadii({10, 10, 10, 10});
    // The extra 6 is the strip below the button for its shadow; paintSurface takes it back off the
    // box.
    setFixedHeight(m_options.height.value_or(static_cast<int>(std::lround(ScreenUtil::w(48)))) + 6);
    if (m_options.width)
        setFixedWidth(*m_options.width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor InverseElevatedButton::fillColor() const
{
    // The disabled look wins over any explicit colour.
    if (!m_options.enabledLook)
        return ThemeColors::disabledButton();
    return m_options.color.value_or(ThemeColors::enabledButton());
}

void InverseElevatedButton::setEnabledLook(bool enabledLook)
{
    // Setting an unchanged value schedules no repaint.
    if (m_options.enabledLook == enabledLook)
        return;
    m_options.enabledLook = enabledLook;
    update();
}

void InverseElevatedButton::setText(const QString &text)
{
    if (m_options.text == text)
        return;
    m_options.text = text;
    update();
}

QSize InverseElevatedButton::sizeHint() const
{
    return {m_options.width.value_or(240), height()};
}

void InverseElevatedButton::paintSurface(QPainter &painter)
{
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -6);
    QColor shadow = ThemeColors::shadow();
    shadow.setAlphaF(0.3);
    paintRoundedGlow(painter, box.translated(0, 2), 10, shadow, 3);
    const QColor fill = fillColor();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(outline(box));
    paintCentredText(painter, box.adjusted(8, 0, -8, 0), m_options.text,
                     AppFonts::font(AppFonts::appFont(), AppFonts::s17(), 700), textOn(fill));
}

} // namespace velmorant
