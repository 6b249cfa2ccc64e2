/*
 * Builds a single-line input: a rounded, outlined box painted by the widget itself around an
 * optional prefix and a frameless QLineEdit, with an error label below. Every user edit passes
 * through edited. It removes spaces when noSpace is set, caps the length in characters, puts the
 * cursor back and reports text only when the accepted value changes. fitHint shrinks or wraps a
 * placeholder that does not fit, after each edit and each editor resize. The outline colour
 * follows the editor's focus through the event filter.
 */
#include "ui/widgets/app_text_field.h"

#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/extensions.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/fitted_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Pen width of the box outline, in pixels.
constexpr int kOutline = 1;

// The prefix: the icon, a small gap and a thin vertical bar in the main colour.
class FieldPrefix : public QWidget {
public:
    FieldPrefix(QString icon, QColor color, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)), m_color(color)
    {
        // 44 by 28 holds a 24-pixel icon, a 10-pixel gap and the 1-pixel bar.
        setFixedSize(44, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool mirrored = layoutDirection() == Qt::RightToLeft;
        const QRect icon(mirrored ? width() - 24 : 0, 2, 24, 24);
        painter.drawPixmap(icon, assetPixmap(m_icon, icon.size(), m_color));
        // With width 44, left to right puts the icon at 0 to 24 and the bar at 34; mirrored puts
        // the icon at 20 to 44 and the bar at 10.
        const int barX = mirrored ? width() - 24 - 10 : 24 + 10;
        painter.fillRect(QRect(barX, 2, 1, 24), AppColorss::mainAppColor);
    }

private:
    QString m_icon;
    QColor m_color;
};

} // namespace

QString NoSpaceFormatter::format(const QString &text)
{
    // Only the ordinary space is removed; tabs and other whitespace stay.
    QString kept = text;
    kept.remove(QLatin1Char(' '));
    return kept;
}

AppTextField::AppTextField(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setMinimumSize(static_cast<int>(ScreenUtil::w(60)), static_cast<int>(ScreenUtil::h(60)));
    // A given height fixes the whole widget, error line included.
    if (m_options.height)
        setFixedHeight(*m_options.height);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("fieldBox"));
    box->setMinimumHeight(static_cast<int>(ScreenUtil::h(60)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    if (!m_options.prefixIcon.isEmpty()) {
        m_prefix =
            new FieldPrefix(m_options.prefixIcon, m_options.prefixIconColor.value_or(AppColorss::loginIconColor), box);
        row->addWidget(m_prefix);
    }

    m_editor = new QLineEdit(box);
    m_editor->setFrame(false);
    m_editor->setPlaceholderText(m_options.hint);
    // m_font is the base size from which fitHint shrinks the hint and to which typed text returns.
    m_font = AppFonts::font(AppFonts::appFont(), m_options.fontSize.value_or(AppFonts::s17()));
    m_editor->setFont(m_font);
    QColor hint = m_options.hintColor.value_or([] {
        // Fainter than typed text, yet 3:1 and more on the theme's fields.
        QColor faded = ThemeColors::hint();
        faded.setAlphaF(faded.alphaF() * 0.8);
        return faded;
    }());
    QString style = QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                        .arg(cssColor(m_options.textColor.value_or(QColor(Qt::white))));
    if (m_options.obscuringCharacter) {
        // Password mode; the sheet rule takes the obscuring character as its numeric code.
        m_editor->setEchoMode(QLineEdit::Password);
        style +=
            QStringLiteral(" QLineEdit { lineedit-password-character: %1; }").arg(m_options.obscuringCharacter->unicode());
    }
    // The base sheet is kept so that fitHint can append a single font-size rule without stacking
    // rules.
    m_style = style;
    m_editor->setStyleSheet(style);
    // Kept because fitHint fades the placeholder and colours the wrapped hint with it.
    m_hintColor = hint;
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::PlaceholderText, hint);
    m_editor->setPalette(palette);
    m_editor->installEventFilter(this);
    row->addWidget(m_editor, 1);
    column->addWidget(box, 1);
    // The whole box is the field to a user: a click on its icon or edge types into it.
    box->setFocusPolicy(Qt::ClickFocus);
    box->setFocusProxy(m_editor);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #CF6679;"));
    column->addWidget(m_error);
    // The label shows only when the text is not empty.
    setErrorText(m_options.errorText);

    // textEdited fires for user edits only, not for setText, so the setText calls inside edited do
    // not re-enter it.
    connect(m_editor, &QLineEdit::textEdited, this, &AppTextField::edited);
    connect(m_editor, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmitted)
            m_options.onSubmitted(m_editor->text());
    });
    // Runs once at the start so the first placeholder is already fitted and aligned.
    alignForText();
}

void AppTextField::clear()
{
    m_editor->clear();
    // clear() does not emit textEdited, so edited is called by hand to reset the accepted text and
    // notify onChanged.
    edited(QString());
}

void AppTextField::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QSize AppTextField::sizeHint() const
{
    // With a fixed height the error line adds nothing; otherwise it adds 20 pixels while it shows.
    return {300, m_options.height.value_or(static_cast<int>(ScreenUtil::h(60)) + (m_error->isVisible() ? 20 : 0))};
}

QColor AppTextField::outlineColor() const
{
    return m_editor->hasFocus() ? AppColorss::buttonGradientBlue1 : AppColorss::mainAppColor;
}

void AppTextField::edited(const QString &text)
{
    QString kept = m_options.noSpace ? NoSpaceFormatter::format(text) : text;
    // Any removed space triggers onSpaceRefused once per edit.
    if (kept.size() != text.size() && m_options.onSpaceRefused)
        m_options.onSpaceRefused();
    bool refused = false;
    // Example with a maximum of 5: "abcd" plus a pasted "xyz" is cut to "abcdx", while a full
    // "abcde" refuses any addition and keeps "abcde".
    if (characterCount(kept) > m_options.maxCharacters) {
        // A full field refuses more; a longer paste is cut where a character ends.
        refused = characterCount(m_accepted) >= m_options.maxCharacters;
        kept = refused ? m_accepted : cutAtCharacterBoundary(kept, m_options.maxCharacters);
    }
    if (refused) {
        // The cursor moves back by what was dropped. Example: typing "f" at the end of "abcde"
        // puts the cursor at 6, and 6 − 1 gives 5.
        const int cursor = m_editor->cursorPosition() - static_cast<int>(text.size() - kept.size());
        m_editor->setText(kept);
        m_editor->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(kept.size())));
    } else if (kept != text) {
        // Keep the cursor where it was, less what was dropped before it.
        const int cursor = m_editor->cursorPosition();
        const QString before = text.left(cursor);
        // Only spaces before the cursor count. Example: "ab cd" with the cursor at 4 gives "abc"
        // before it, so the cursor lands at 3 in "abcd".
        int keptBefore = static_cast<int>((m_options.noSpace ? NoSpaceFormatter::format(before) : before).size());
        m_editor->setText(kept);
        m_editor->setCursorPosition(std::min(keptBefore, static_cast<int>(kept.size())));
    }
    alignForText();
    // onChanged fires only on a real change of the accepted text; alignment has already run either
    // way.
    if (kept == m_accepted)
        return;
    m_accepted = kept;
    if (m_options.onChanged)
        m_options.onChanged(kept);
    update();
}

void AppTextField::fitHint()
{
    // A hint longer than the field is drawn smaller (down to 70 %); longer
    // still, it takes two lines over the field. Typed text keeps the field's size.
    const QString hint = m_editor->placeholderText();
    // kHintSlack leaves some of the editor's width unused by the hint.
    const int room = m_editor->contentsRect().width() - kHintSlack;
    QFont shown = m_font;
    bool wrap = false;
    // A hint is fitted only while the field is empty; otherwise shown stays the base font and
    // typed text keeps full size.
    if (m_editor->text().isEmpty() && !hint.isEmpty() && room > 0) {
        shown = fittedFont(m_font, hint, room, 0.7);
        // Still too wide at 70% means the hint must wrap.
        wrap = QFontMetrics(shown).horizontalAdvance(hint) > room;
    }
    // The theme's sheet names the fields' size: the field's own sheet overrides it.
    if (shown.pointSizeF() != m_shownPointSize) {
        // The sheet is rewritten only when the size changes.
        m_shownPointSize = shown.pointSizeF();
        m_editor->setStyleSheet(m_style + QStringLiteral(" QLineEdit { font-size: %1pt; }").arg(m_shownPointSize));
    }
    if (wrap && !m_wrappedHint) {
        // Created once and on demand, as a child of the editor that lets clicks through to it.
        m_wrappedHint = new QLabel(m_editor);
        m_wrappedHint->setObjectName(QStringLiteral("wrappedHint"));
        m_wrappedHint->setTextFormat(Qt::PlainText);
        m_wrappedHint->setWordWrap(true);
        m_wrappedHint->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        m_wrappedHint->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Its own sheet: the editor's would give it the typed text's colour.
        m_wrappedHint->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; }").arg(cssColor(m_hintColor)));
    }
    if (m_wrappedHint) {
        m_wrappedHint->setVisible(wrap);
        if (wrap) {
            // Inset by half the slack on each side.
            const QRect box = m_editor->contentsRect().adjusted(kHintSlack / 2, 0, -kHintSlack / 2, 0);
            m_wrappedHint->setText(hint);
            m_wrappedHint->setGeometry(box);
            // Smaller again until the lines fit the field's height (down to half the size).
            QFont lines = shown;
            m_wrappedHint->setFont(lines);
            // Steps down by 0.5 pt until the text fits the height or reaches half the base size; a
            // 16 pt base stops at 8 pt.
            while (m_wrappedHint->heightForWidth(box.width()) > box.height()
                   && lines.pointSizeF() > m_font.pointSizeF() * 0.5) {
                lines.setPointSizeF(lines.pointSizeF() - 0.5);
                m_wrappedHint->setFont(lines);
            }
        }
    }
    // The one-line hint steps aside while the wrapped one shows.
    QPalette palette = m_editor->palette();
    QColor line = m_hintColor;
    if (wrap)
        line.setAlpha(0);
    // The palette is set only when it actually changes.
    if (palette.color(QPalette::PlaceholderText) != line) {
        palette.setColor(QPalette::PlaceholderText, line);
        m_editor->setPalette(palette);
    }
}

void AppTextField::alignForText()
{
    fitHint();
    // The reading direction's start while empty (a Persian hint sits right), then left.
    m_editor->setAlignment(m_editor->text().isEmpty() ? Qt::AlignLeading | Qt::AlignVCenter
                                                      : Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
}

bool AppTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The filter never consumes an event; it only repaints on focus changes and refits the hint on
    // resize.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the outline follows the focus
    if (watched == m_editor && event->type() == QEvent::Resize)
        fitHint();
    return QWidget::eventFilter(watched, event);
}

void AppTextField::paintEvent(QPaintEvent *)
{
    // The box is found by its object name, and its geometry gives the frame to paint.
    const QWidget *box = findChild<QWidget *>(QStringLiteral("fieldBox"));
    if (!box)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset keeps the antialiased 1-pixel outline sharp; the corners have a radius of
    // 10.
    const QRectF frame = QRectF(box->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(ThemeHelperExtension::appColors(ThemeHolder::current()).inputFillColor);
    QPen pen(outlineColor());
    pen.setWidth(kOutline);
    painter.setPen(pen);
    paintInBands(painter, box->geometry().adjusted(-1, -1, 1, 1), [&] { painter.drawRoundedRect(frame, 10, 10); });
}

} // namespace velmorant
