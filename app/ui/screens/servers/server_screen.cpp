/*
 * Shows the server list page: a "fastest connection" card and one collapsible section per country
 * of the selected protocol that has servers. ServerScreen::updateView reuses sections by position;
 * each ServerExpansionList reads its country again through a source callback tied to that
 * position, so a tap resolves against current data. Inside a section, one ServerRowsView paints
 * every server row itself instead of holding a widget per row. setServers builds width-free row
 * faces in turns, and heights are summed per width and cached, most recent width first. Presses,
 * releases and keys become taps that flow up to the screen, which pops the page and reconnects, or
 * opens the speed dialog.
 */
#include "ui/screens/servers/server_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "core/utils/country/countries.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/utils/in_turns.h"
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

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace velmorant {

namespace {

// Side in pixels of a row's status dot; the speed icon is centred in a square of kSpeedArea, which
// is also its tap and ripple area.
constexpr int kDot = 17;
constexpr int kSpeedArea = 36;

// A missing value becomes an empty text, so a missing id compares equal to another missing id or
// to an empty one.
QString text(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

// A tag's label: its translation for the language, else its "en" entry, else
// the tag's "name" or nothing.
QString tagLabel(const json::Json &tag)
{
    // A bare string tag is its own label; any other non-object tag (number, null, array) gives an
    // empty label, which tagLabels then drops.
    if (!tag.is_object())
        return tag.is_string() ? QString::fromStdString(tag.get<std::string>()) : QString();
    // Copied into an optional so that translatedText also sees the case where the tag has no
    // "translations" key.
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
    // Only an array of tags gives chips, and tags without a label are skipped so no empty chip is
    // drawn.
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
    // Rounded to whole pixels. Angles: a closed section points forward (0 left to right, 180 right
    // to left); an open one is turned 90 degrees, pointing down in either direction. Angle 0 skips
    // the transform.
    const int side = static_cast<int>(std::lround(ScreenUtil::r(15)));
    const QPixmap arrow = assetPixmap(QStringLiteral("assets/images/ic_move.svg"), QSize(side, side));
    const double angle = expanded ? 90 : (rightToLeft ? 180 : 0);
    return angle == 0 ? arrow : arrow.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget paints its style-sheet background only with this attribute set.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 40);"));
    return line;
}

} // namespace

// --- ServerRowsView ---

namespace {

// Left and right margins differ; a right-to-left row swaps them through mirrored().
constexpr int kRowLeft = 12; // the row's margins and gaps, for a left-to-right row
constexpr int kRowRight = 4;
constexpr int kRowTop = 8;
constexpr int kRowGap = 10;
constexpr int kTextsGap = 6;
constexpr int kChipGap = 4;
constexpr int kChipPadding = 10;

QFont nameFont()
{
    return AppFonts::font(AppFonts::appFont(), ScreenUtil::sp(13), 500);
}

// Each chip's box for the width, in reading order; chips wrap onto new lines.
QList<QRect> chipBoxes(const QList<int> &advances, int width, Qt::LayoutDirection direction)
{
    QList<QRect> boxes;
    boxes.reserve(advances.size());
    int x = 0;
    int y = 0;
    for (const int advance : advances) {
        // A chip is its text plus padding on both sides but never wider than the line (and at
        // least 1), so a long tag takes the whole line and is elided when painted.
        const int chip = std::min(advance + 2 * kChipPadding, std::max(width, 1));
        // x > 0 keeps the first chip of a line from wrapping, which would leave an empty line.
        // Example, width 100, chips 50 each: the second starts at 54, and 54 + 50 > 100, so it
        // goes to the next line.
        if (x > 0 && x + chip > width) {
            x = 0;
            y += ServerRowsView::kChipHeight + kChipGap;
        }
        boxes << QRect(x, y, chip, ServerRowsView::kChipHeight);
        x += chip + kChipGap;
    }
    // Mirroring after the wrap keeps the same chips on each line, with each line starting at the
    // right edge.
    if (direction == Qt::RightToLeft)
        for (QRect &box : boxes)
            box.moveLeft(width - box.right() - 1);
    return boxes;
}

// A right-to-left row is the left-to-right one in a mirror, margins included.
QRect mirrored(QRect box, int width, Qt::LayoutDirection direction)
{
    // Example, width 300: a box at left 12, width 17 becomes left 271, so its right edge lies 12
    // pixels from the widget's right edge.
    if (direction == Qt::RightToLeft)
        box.moveLeft(width - box.left() - box.width());
    return box;
}

// A word's or tag's advance, measured once per font.
template <class Width, class Measure>
Width cachedWidth(QHash<QString, Width> &cache, const QString &text, const Measure &measure)
{
    // Clearing the whole cache is cheap next to measuring, and the next texts are measured again
    // as they come.
    if (cache.size() > 50000)
        cache.clear(); // names change over many refreshes; stay bounded
    auto found = cache.find(text);
    if (found == cache.end())
        found = cache.insert(text, measure(text));
    return *found;
}

// Builds everything about a row that does not depend on the width. That is the name in the
// interface language with localized digits, split into words and emoji pictures with their
// advances (pictures get a fixed width), the dot colour when the server has a status colour, and
// each tag with its text advance. Placing these by width is left to boxesFor.
ServerRowFace faceOf(const VpnService &server, const QString &language, QHash<QString, double> &wordWidths,
                     const QFontMetricsF &nameMetrics, QHash<QString, int> &tagWidths, const QFontMetrics &chipMetrics)
{
    ServerRowFace face;
    face.id = server.id;
    face.name = server.name;
    face.statusColor = server.statusColor;
    face.tagSource = server.tags;
    face.shownName = Localization::digits(StringExt::toSpecificLanguage(text(server.name), language));
    face.nameItems = CustomEmojiText::itemsFor(face.shownName, false);
    const auto advance = [&](const QString &word) { return nameMetrics.horizontalAdvance(word); };
    for (const CustomEmojiText::Item &item : face.nameItems)
        face.nameWidths << (item.picture ? CustomEmojiText::kPicture : cachedWidth(wordWidths, item.text, advance));
    if (server.statusColor)
        face.dot = serviceColor(text(server.statusColor));
    face.tags = tagLabels(server);
    const auto tagAdvance = [&](const QString &tag) { return chipMetrics.horizontalAdvance(tag); };
    for (const QString &tag : face.tags)
        face.tagWidths << cachedWidth(tagWidths, tag, tagAdvance);
    return face;
}

// Compares the raw inputs a face was made from; language and font changes are handled apart,
// through m_remakeAll.
bool sameSource(const ServerRowFace &face, const VpnService &server)
{
    return face.id == server.id && face.name == server.name && face.statusColor == server.statusColor
           && face.tagSource == server.tags;
}

} // namespace

ServerRowsView::ServerRowsView(RowTap onTap, RowTap onSpeed, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onSpeed(std::move(onSpeed)),
      m_iconSide(static_cast<int>(std::lround(ScreenUtil::r(20)))), m_nameMetrics(m_nameFont), m_chipMetrics(m_chipFont)
{
    setObjectName(QStringLiteral("serverRows"));
    // Height-for-width lets the enclosing layout ask heightForWidth, since wrapped names and chips
    // make rows taller on narrow widths.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_ripple.setStartValue(0.0);
    m_ripple.setEndValue(1.0);
    m_ripple.setDuration(kRippleMs);
    // Both the running frames and the end repaint only the rippled target, the end so that the
    // last ripple frame is wiped.
    const auto repaint = [this] {
        if (m_rippleTarget)
            update(targetRect(*m_rippleTarget));
    };
    connect(&m_ripple, &QVariantAnimation::valueChanged, this, repaint);
    connect(&m_ripple, &QVariantAnimation::finished, this, repaint);
}

void ServerRowsView::setServers(std::shared_ptr<const std::vector<VpnService>> servers)
{
    const QString language = SharedStore::getLanguage();
    const QFont name = nameFont();
    const QFont chip = chipFont();
    // A new language or font invalidates every cached width and every face, so all rows are remade
    // instead of reusing unchanged ones.
    const bool remakeAll = language != m_language || name != m_nameFont || chip != m_chipFont;
    if (remakeAll) {
        m_wordWidths.clear();
        m_tagWidths.clear();
    }
    m_language = language;
    m_nameFont = name;
    m_chipFont = chip;
    m_nameMetrics = QFontMetricsF(name);
    m_chipMetrics = QFontMetrics(chip);
    // Rows a pass left unmade keep their old language or font until this one.
    m_remakeAll = remakeAll || (building() && m_remakeAll);
    // A null list is taken as an empty one, which drops every face when the pass ends.
    m_source = servers ? std::move(servers) : std::make_shared<const std::vector<VpnService>>();
    // Starting again from row 0 with a new pass number makes the turn callback of any earlier pass
    // report itself done without making faces.
    m_next = 0;
    const std::uint64_t pass = ++m_pass;
    // Rows for the first frame, however long the list.
    constexpr std::size_t facesAtOnce = 40;
    constexpr std::size_t facesPerStep = 8;
    // The first 40 rows are made at once; only when the list is longer do the rest follow in turns
    // of 8 rows.
    if (makeFaces(facesAtOnce))
        return;
    inTurnsOf(this, [this, pass] { return pass != m_pass || makeFaces(facesPerStep); });
}

bool ServerRowsView::makeFaces(std::size_t faces)
{
    // The budget counts only rows actually remade. Rows whose source is unchanged are skipped for
    // free, so a 500-row refresh that changed one row finishes in the first call.
    const std::vector<VpnService> &servers = *m_source;
    bool changed = false;
    for (; m_next < servers.size() && faces > 0; ++m_next) {
        const std::size_t row = m_next;
        if (row < m_faces.size() && !m_remakeAll && sameSource(m_faces[row], servers[row]))
            continue;
        ServerRowFace face = faceOf(servers[row], m_language, m_wordWidths, m_nameMetrics, m_tagWidths, m_chipMetrics);
        // Until the pass reaches them, rows beyond m_next still show the faces of the previous
        // list.
        if (row < m_faces.size())
            m_faces[row] = std::move(face);
        else
            m_faces.push_back(std::move(face));
        forgetHeight(row);
        ++m_facesMade;
        --faces;
        changed = true;
    }
    const bool done = m_next >= servers.size();
    // At the end, faces past the new list's length are dropped, and the source is released so the
    // view holds no copy of the list between passes.
    if (done) {
        if (m_faces.size() > servers.size()) {
            m_faces.resize(servers.size());
            changed = true;
        }
        m_source.reset();
        m_remakeAll = false;
    }
    // A focus left beyond the shortened list goes back to the first row.
    if (m_focus.row >= m_faces.size())
        m_focus = Target{};
    if (changed)
        rowsChanged();
    return done;
}

void ServerRowsView::forgetHeight(std::size_t row)
{
    // Marks the row's height unknown in every width cache, and each cache stale so its running
    // tops are summed again.
    for (Tops &known : m_tops) {
        if (row < known.heights.size())
            known.heights[row] = -1;
        known.stale = true;
    }
}

void ServerRowsView::rowsChanged()
{
    for (Tops &known : m_tops)
        known.stale = true;
    // A pending press is cancelled because the pressed row may now show another server.
    m_pressed.reset();
    // updateGeometry makes the parent layout ask heightForWidth again for the new total height.
    updateGeometry();
    update();
}

ServerRowsView::RowBoxes ServerRowsView::boxesFor(const ServerRowFace &face, int width, bool placeName) const
{
    // As a row of dot, texts and speed icon laid out left to right, then mirrored.
    const Qt::LayoutDirection direction = layoutDirection();
    RowBoxes boxes;
    int x = kRowLeft;
    if (face.dot)
        x += kDot + kRowGap;
    const int speedLeft = width - kRowRight - kSpeedArea;
    const int textsWidth = std::max(0, speedLeft - kRowGap - x);
    if (placeName)
        boxes.name = CustomEmojiText::layoutItems(face.nameItems, face.nameWidths, m_nameMetrics, textsWidth, direction);
    const double nameBottom = CustomEmojiText::layoutBottom(face.nameItems, face.nameWidths, m_nameMetrics, textsWidth);
    int textsHeight = static_cast<int>(std::ceil(nameBottom));
    if (!face.tags.isEmpty()) {
        boxes.chips = chipBoxes(face.tagWidths, textsWidth, direction);
        const int chipsTop = textsHeight + kTextsGap;
        for (QRect &box : boxes.chips)
            box.translate(0, chipsTop);
        // Chips sit kTextsGap below the name's bottom, and the texts end below the last chip line.
        textsHeight = boxes.chips.last().bottom() + 1;
    }
    // A row is never shorter than the speed area: at least 36 + 2 × 8 = 52 pixels high.
    const int content = std::max({textsHeight, kSpeedArea, face.dot ? kDot : 0});
    boxes.height = content + 2 * kRowTop;
    boxes.texts = mirrored(QRect(x, kRowTop, textsWidth, content), width, direction);
    if (face.dot)
        boxes.dot = mirrored(QRect(kRowLeft, kRowTop + (content - kDot) / 2, kDot, kDot), width, direction);
    boxes.speed =
        mirrored(QRect(speedLeft, kRowTop + (content - kSpeedArea) / 2, kSpeedArea, kSpeedArea), width, direction);
    return boxes;
}

const std::vector<int> &ServerRowsView::topsFor(int width) const
{
    // The cache for the asked width is moved to the front; an unseen width takes over the last
    // slot, dropping the least recently used width.
    if (m_tops[0].width != width) {
        auto found = std::find_if(m_tops.begin(), m_tops.end(), [width](const Tops &t) { return t.width == width; });
        if (found == m_tops.end()) {
            found = m_tops.end() - 1;
            *found = Tops{width, {}, {}, true};
        }
        std::rotate(m_tops.begin(), found, found + 1);
    }
    Tops &known = m_tops[0];
    // tops has one entry more than rows: tops[i] is where row i starts and the last entry is the
    // total height.
    if (!known.stale && known.heights.size() == m_faces.size())
        return known.tops;
    // Only heights still -1 are measured again. Example: heights 52 and 70 give tops 0, 52, 122.
    known.heights.resize(m_faces.size(), -1);
    known.tops.resize(m_faces.size() + 1);
    known.tops[0] = 0;
    for (std::size_t row = 0; row < m_faces.size(); ++row) {
        if (known.heights[row] < 0)
            known.heights[row] = boxesFor(m_faces[row], width, false).height;
        known.tops[row + 1] = known.tops[row] + known.heights[row];
    }
    known.stale = false;
    return known.tops;
}

int ServerRowsView::heightForWidth(int width) const
{
    return topsFor(width).back();
}

QSize ServerRowsView::minimumSizeHint() const
{
    // Room for the margins, the dot, both gaps and the speed area with no text: 12 + 17 + 10 + 10
    // + 36 + 4 = 89 pixels.
    return {kRowLeft + kDot + kRowGap + kRowGap + kSpeedArea + kRowRight, 0};
}

QSize ServerRowsView::sizeHint() const
{
    // The height comes from heightForWidth; a wider hint would only widen the page.
    return {minimumSizeHint().width(), m_tops[0].width >= 0 ? topsFor(m_tops[0].width).back() : 0};
}

QRect ServerRowsView::rowRect(std::size_t row) const
{
    const std::vector<int> &tops = topsFor(width());
    // Callers must pass a row below the face count; at() throws otherwise.
    return {0, tops.at(row), width(), tops.at(row + 1) - tops.at(row)};
}

QRect ServerRowsView::speedRect(std::size_t row) const
{
    return boxesFor(m_faces.at(row), width()).speed.translated(0, topsFor(width()).at(row));
}

QRect ServerRowsView::dotRect(std::size_t row) const
{
    return boxesFor(m_faces.at(row), width()).dot.translated(0, topsFor(width()).at(row));
}

std::size_t ServerRowsView::rowAt(int y) const
{
    const std::vector<int> &tops = topsFor(width());
    // The row is the one before the first top greater than y. With tops 0, 52, 122: y 60 gives row
    // 1, y 122 gives 2, which is the face count and so means below every row.
    const auto after = std::upper_bound(tops.begin(), tops.end(), y);
    // A y above the first top falls on row 0.
    if (after == tops.begin())
        return 0;
    return std::min(static_cast<std::size_t>(after - tops.begin() - 1), m_faces.size());
}

std::optional<ServerRowsView::Target> ServerRowsView::focusedTarget() const
{
    // No target while the view lacks focus or has no rows, so a focus ring is drawn only when it
    // means something.
    if (!hasFocus() || m_faces.empty())
        return std::nullopt;
    return m_focus;
}

void ServerRowsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<int> &tops = topsFor(width());
    const QRect area = event->rect();
    // Only rows from the top of the dirty area down to its bottom are painted.
    for (std::size_t row = rowAt(area.top()); row < m_faces.size() && tops[row] <= area.bottom(); ++row)
        paintRow(painter, row, tops[row]);
}

void ServerRowsView::paintRow(QPainter &painter, std::size_t row, int top) const
{
    const ServerRowFace &face = m_faces[row];
    const RowBoxes boxes = boxesFor(face, width());
    painter.save();
    // Each row is painted in its own coordinates, so the ripple centre is moved up by the row's
    // top as well.
    painter.translate(0, top);
    const bool rippling = m_rippleTarget && m_rippleTarget->row == row && m_ripple.state() == QAbstractAnimation::Running;
    const double t = m_ripple.currentValue().toDouble();
    const QPointF centre = m_rippleCentre - QPointF(0, top);
    // The row ripple is painted first, under the dot and the texts; the speed ripple is painted
    // after the icon.
    if (rippling && !m_rippleTarget->speed) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width(), boxes.height), 10, 10);
        paintRipple(painter, outline, centre, QSizeF(width(), boxes.height), t);
    }
    if (face.dot)
        CircleBadge::paint(painter, QRectF(boxes.dot), *face.dot, CircleBadge::Mark::None);

    painter.save();
    painter.translate(boxes.texts.topLeft());
    painter.setFont(m_nameFont);
    painter.setPen(Qt::white);
    CustomEmojiText::paintItems(painter, face.nameItems, boxes.name);
    const QFontMetrics chipMetrics(m_chipFont);
    for (qsizetype i = 0; i < boxes.chips.size(); ++i) {
        const QRect &chip = boxes.chips[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(chip, kChipHeight / 2.0, kChipHeight / 2.0);
        painter.setFont(m_chipFont);
        painter.setPen(QColor(0x23, 0x23, 0x23));
        // The tag is elided to the chip less 12 pixels, so a chip capped at the line's width still
        // keeps some padding around its text.
        painter.drawText(chip, Qt::AlignCenter, chipMetrics.elidedText(face.tags[i], Qt::ElideRight, chip.width() - 12));
    }
    painter.restore();

    // The icon is centred in the speed area, which can be larger than the icon.
    const QRect icon(boxes.speed.left() + (kSpeedArea - m_iconSide) / 2,
                     boxes.speed.top() + (kSpeedArea - m_iconSide) / 2, m_iconSide, m_iconSide);
    painter.drawPixmap(icon, assetPixmap(QStringLiteral("assets/images/ic_speed.svg"), icon.size()));
    if (rippling && m_rippleTarget->speed) {
        QPainterPath outline;
        outline.addEllipse(QRectF(boxes.speed));
        paintRipple(painter, outline, centre, QSizeF(kSpeedArea, kSpeedArea), t);
    }
    painter.restore();
}

std::optional<ServerRowsView::Target> ServerRowsView::targetAt(QPoint point) const
{
    const std::size_t row = rowAt(point.y());
    // rowAt gives the face count for points below the last row; the rect check also drops points
    // left or right of the widget.
    if (row >= m_faces.size() || !rect().contains(point))
        return std::nullopt;
    return Target{row, speedRect(row).contains(point)};
}

QRect ServerRowsView::targetRect(const Target &target) const
{
    if (target.row >= m_faces.size())
        return {};
    return target.speed ? speedRect(target.row) : rowRect(target.row);
}

void ServerRowsView::mousePressEvent(QMouseEvent *event)
{
    const std::optional<Target> target =
        event->button() == Qt::LeftButton ? targetAt(event->position().toPoint()) : std::nullopt;
    // A press that is not left, or lands on no row, goes to the base class.
    if (!target)
        return QWidget::mousePressEvent(event);
    m_pressed = target;
    m_focus = *target;
    // The previous ripple's area is repainted so its frame does not stay on screen once the
    // animation is stopped.
    if (m_rippleTarget)
        update(targetRect(*m_rippleTarget));
    m_rippleTarget = target;
    m_rippleCentre = event->position();
    m_ripple.stop();
    // stop then start restarts the ripple from 0 even while one is running.
    m_ripple.start();
}

void ServerRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    const Target pressed = *m_pressed;
    m_pressed.reset();
    // As a button: the tap counts where the press began, if the release is still on it.
    if (targetRect(pressed).contains(event->position().toPoint()))
        tap(pressed);
}

void ServerRowsView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Space, Return and Enter tap the focused target, as a button would.
    if (!m_faces.empty() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        return tap(m_focus);
    QWidget::keyPressEvent(event);
}

void ServerRowsView::focusInEvent(QFocusEvent *event)
{
    if (!m_faces.empty()) {
        // Tab enters at the first row, Backtab at the last speed icon; any other reason, such as a
        // click, keeps the current focus.
        if (event->reason() == Qt::TabFocusReason)
            m_focus = Target{0, false};
        else if (event->reason() == Qt::BacktabFocusReason)
            m_focus = Target{m_faces.size() - 1, true};
        showTarget(m_focus);
    }
    QWidget::focusInEvent(event);
}

bool ServerRowsView::focusNextPrevChild(bool next)
{
    // Each row and then its speed icon, as if each were a control of its own.
    if (hasFocus() && !m_faces.empty()) {
        // Each row has two places, the row then its speed icon. With 3 rows, places run 0 to 5;
        // next from place 5 falls to the base class and focus leaves the view.
        const std::size_t place = m_focus.row * 2 + (m_focus.speed ? 1 : 0);
        if (next ? place + 1 < m_faces.size() * 2 : place > 0) {
            const std::size_t to = next ? place + 1 : place - 1;
            m_focus = Target{to / 2, to % 2 == 1};
            showTarget(m_focus);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ServerRowsView::showTarget(const Target &target)
{
    // The nearest enclosing scroll area with a content widget is scrolled; farther ones are left
    // as they are.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(above);
        if (!scroll || !scroll->widget())
            continue;
        const QRect box = targetRect(target);
        const QPoint centre = mapTo(scroll->widget(), box.center());
        // The margins a focused control gets in a scroll area.
        scroll->ensureVisible(centre.x(), centre.y(), box.width() / 2 + 50, box.height() / 2 + 50);
        return;
    }
}

void ServerRowsView::tap(const Target &target)
{
    // A stale row past the face count taps nothing.
    if (target.row >= m_faces.size())
        return;
    // May delete this view: nothing after it.
    if (target.speed)
        m_onSpeed(target.row);
    else
        m_onTap(target.row);
}

void ServerRowsView::hideEvent(QHideEvent *event)
{
    // The ripple stops and a pending press is dropped, so showing the view again does not finish
    // an old tap.
    m_ripple.stop(); // no animation for hidden rows
    m_pressed.reset();
    QWidget::hideEvent(event);
}

void ServerRowsView::changeEvent(QEvent *event)
{
    // Every box is computed at paint time from the layout direction, so a repaint is enough to
    // mirror the rows.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

// --- ServerExpansionList ---

ServerExpansionList::ServerExpansionList(const CountryServices &country, const std::optional<VpnService> &selected,
                                         Source source, ServerTap onTap, SpeedTap onSpeed, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_onTap(std::move(onTap)), m_onSpeed(std::move(onSpeed))
{
    // The card holds a header that toggles the section and, under a divider, the rows view, shown
    // only while the section is open.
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
    // The icon's holder keeps a layout of its own so setCountry can swap the icon widget without
    // touching the header row.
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
    // These children let mouse events through so a click anywhere on the header reaches the ripple
    // card.
    for (QWidget *child : {iconHolder, static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_header = new AppCardRipple(headerContent, [this] { setExpanded(!m_expanded); });
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_header);

    m_children = new QWidget;
    auto *childRows = new QVBoxLayout(m_children);
    childRows->setContentsMargins(0, 0, 0, 4);
    childRows->setSpacing(0);
    childRows->addWidget(divider());
    m_rows = new ServerRowsView([this](std::size_t row) { tapped(row, false); },
                                [this](std::size_t row) { tapped(row, true); });
    childRows->addWidget(m_rows);
    column->addWidget(m_children);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(inner, {}));

    // A section starts open when it holds the selected server. The country is set before the
    // expansion so an open section builds its rows from this data.
    m_expanded = isSelected(country, selected);
    setCountry(country);
    setExpanded(m_expanded);
}

bool ServerExpansionList::isSelected(const CountryServices &country, const std::optional<VpnService> &selected)
{
    if (!selected || !hasServers(country))
        return false;
    // Servers are matched by id text only.
    return std::any_of(country.servers->begin(), country.servers->end(),
                       [&](const VpnService &server) { return text(server.id) == text(selected->id); });
}

QString ServerExpansionList::title() const
{
    return m_title->text();
}

void ServerExpansionList::setCountry(const CountryServices &country)
{
    const QString address = text(country.iconPath);
    // The icon widget is replaced, and the old one deleted, only when the icon path changes, so a
    // refresh does not reload an unchanged image.
    if (!m_icon || address != m_iconAddress) {
        delete m_icon;
        m_iconAddress = address;
        m_icon = new ShowImageByType(address);
        m_icon->setFixedSize(30, 30);
        m_headerRow->addWidget(m_icon);
    }
    if (MainController *main = registeredMainController())
        m_title->setText(main->getCountryName(&country));

    // A closed section whose rows were never built stays unbuilt; rows() builds them from the
    // source when first opened.
    if (m_rowsBuilt || m_expanded)
        buildRows(country); // prepared rows follow the new data; a section never opened has none
    m_arrow->setPixmap(sectionArrow(m_expanded, isRightToLeft())); // the reading direction may have changed
}

ServerRowsView *ServerExpansionList::rows()
{
    // The source returns the country now at this section's place; when it returns null, no rows
    // are built and the flag stays false, so a later call tries again.
    if (const CountryServices *country = m_rowsBuilt ? nullptr : m_source())
        buildRows(*country);
    return m_rows;
}

std::size_t ServerExpansionList::builtRows() const
{
    return m_rows->count();
}

void ServerExpansionList::buildRows(const CountryServices &country)
{
    m_rowsBuilt = true;
    m_rows->setServers(country.servers.shared());
}

void ServerExpansionList::tapped(std::size_t row, bool speed)
{
    const CountryServices *country = m_source();
    if (!country || !country->servers || row >= m_rows->count())
        return;
    // The server the row shows: at its place, or wherever its identifier went
    // if the data changed since the row was drawn.
    const std::vector<VpnService> &servers = *country->servers;
    const std::optional<std::string> &id = m_rows->face(row).id;
    auto server = row < servers.size() && servers[row].id == id
                      ? servers.begin() + static_cast<std::ptrdiff_t>(row)
                      : std::find_if(servers.begin(), servers.end(),
                                     [&](const VpnService &candidate) { return candidate.id == id; });
    if (server == servers.end())
        return;
    // Copied before the callbacks because they may destroy the data and this section.
    const VpnService chosen = *server; // the tap may take the page and the data away
    if (speed)
        m_onSpeed(*country, chosen);
    else
        m_onTap(chosen);
}

void ServerExpansionList::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // Rows are built before being shown so the section opens with its rows already laid out.
    if (expanded)
        rows();
    m_children->setVisible(expanded);
    m_arrow->setPixmap(sectionArrow(expanded, isRightToLeft()));
}

// --- ServerScreen ---

ServerScreen::ServerScreen(QWidget *parent) : AppScreen(parent)
{
    // Builds the page: the fastest-connection card, then a scroll area of country sections above a
    // stretch, inside a back page whose app-bar action is the refresh icon.
    setObjectName(QStringLiteral("ServerScreen"));
    m_main = registeredMainController();
    if (m_main)
        follow(m_main.data(), &MainController::changed);

    RefreshRotatableIcon::Options refresh;
    // The refresh icon starts turning when a manual refresh is already loading as the screen
    // opens.
    refresh.loading = m_main && m_main->manualRefreshStatus() == ReqStatus::LOADING;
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
    for (QWidget *child :
         {static_cast<QWidget *>(flash), static_cast<QWidget *>(m_fastestLabel), static_cast<QWidget *>(arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card leads to the fast-connect route by name.
    auto *fastestTap = new AppCardRipple(fastestContent,
                                         [] { Navigator::instance().pushNamed(QStringLiteral("/FAST_CONNECT_ROUTE")); });
    fastestTap->setFocusPolicy(Qt::StrongFocus);
    m_fastest = new AppCard(fastestTap, {});
    m_fastest->setObjectName(QStringLiteral("fastestEntry"));
    column->addWidget(m_fastest);

    auto *sections = new QWidget;
    m_sectionColumn = new QVBoxLayout(sections);
    m_sectionColumn->setContentsMargins(0, 0, 0, 0);
    m_sectionColumn->setSpacing(static_cast<int>(std::lround(ScreenUtil::h(10))));
    // New sections are inserted at their index, which keeps them above this stretch.
    m_sectionColumn->addStretch();
    m_list = transparentScroll(sections, QStringLiteral("serverList"));
    column->addWidget(m_list, 1);

    m_scaffold = backPage(this, QStringLiteral("serverTitle"), body, m_refresh);
    updateView();
}

void ServerScreen::updateView()
{
    // Without a main controller the screen keeps its empty first view.
    if (!m_main)
        return;
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("serverTitle")));
    m_fastestLabel->setText(Localization::tr(QStringLiteral("fastestConnection")));
    m_refresh->setLoading(m_main->manualRefreshStatus() == ReqStatus::LOADING);

    const std::optional<VpnService> &selected = m_main->selectedVpnService();
    const std::optional<ProtocolType> family = selected ? selected->protocolType : std::nullopt;
    // The fastest card is shown only while the selected server uses the v2ray or sing-box protocol
    // and the username is not empty.
    m_fastest->setVisible((family == ProtocolType::v2ray_protocol || family == ProtocolType::singbox_protocol)
                          && !hasEmptyUsername());

    const std::vector<const CountryServices *> countries = shownCountries();
    // Sections are reused by position: extra ones are deleted from the end, kept ones take their
    // new country, and new ones are appended.
    while (m_sections.size() > countries.size()) {
        delete m_sections.back();
        m_sections.pop_back();
    }
    for (std::size_t i = 0; i < countries.size(); ++i) {
        if (i < m_sections.size()) {
            m_sections[i]->setCountry(*countries[i]);
            continue;
        }
        // The source reads the country at index i again on each call, so a section always acts on
        // the country now in its place.
        const auto source = [this, i]() -> const CountryServices * {
            const std::vector<const CountryServices *> now = shownCountries();
            return i < now.size() ? now[i] : nullptr;
        };
        auto *section = new ServerExpansionList(
            *countries[i], selected, source, [this](const VpnService &server) { onServerTapped(server); },
            [this](const CountryServices &country, const VpnService &server) { onSpeedTapped(country, server); });
        m_sectionColumn->insertWidget(static_cast<int>(i), section);
        m_sections.push_back(section);
    }
}

std::vector<const CountryServices *> ServerScreen::shownCountries() const
{
    std::vector<const CountryServices *> countries;
    // Only countries of the selected protocol that have servers are listed, re-read on each call
    // instead of stored.
    if (m_main && m_main->selectedProtocol() && m_main->selectedProtocol()->countries)
        for (const CountryServices &country : *m_main->selectedProtocol()->countries)
            if (hasServers(country))
                countries.push_back(&country);
    return countries;
}

void ServerScreen::onServerTapped(const VpnService &server)
{
    // The controller is copied to a local first, so nothing after the pop reads a member of this
    // screen.
    MainController *main = m_main.data();
    // The page goes first: what the reconnect may ask (a dialog) then stands
    // over the page below instead of being taken for this page's back.
    Navigator::instance().pop();
    if (!main)
        return;
    const std::optional<VpnService> &selected = main->selectedVpnService();
    // Choosing the server already selected only closes the page.
    if (selected && text(selected->id) == text(server.id))
        return;
    // A live connection is reconnected in the background; otherwise only the selection changes.
    if (main->vpnStatus() == ReqStatus::SUCCESS) {
        ToggleVpnOptions reconnect;
        reconnect.reconnect = true;
        startDetached(logUi(), main->toggleVpn(reconnect), QStringLiteral("reconnect to the chosen server"));
    }
    // A server picked by hand is no longer marked as the fastest or balancer-fastest choice.
    SharedStore::setIsCurrentConfigFastest(false);
    SharedStore::setIsCurrentConfigBalancerFastest(false);
    main->setVpnService(server);
}

void ServerScreen::onSpeedTapped(const CountryServices &country, const VpnService &server)
{
    if (!m_main)
        return;
    m_main->awaitServerDelay();
    const QString name = m_main->getCountryName(&country);
    // A missing country code stays absent; the alpha-3 code is mapped to a lower-case alpha-2 code
    // for the stats dialog.
    const std::optional<QString> code = country.code ? std::optional(text(country.code)) : std::nullopt;
    const QString alpha2 = Countries::byAlpha3Code(code).alpha2Code.value_or(QString()).toLower();
    // The dialog opens before the single-server test starts for the tapped server.
    AppDialogs::showVpnServiceStatsDialog(this, name, alpha2, server);
    startSingleServerTest(*m_main, server);
}

} // namespace velmorant
