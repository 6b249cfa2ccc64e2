/*
 * Builds the update offer screen from the main controller's app update: a title and text that
 * differ for optional and required updates, the description split into clamped item rows inside a
 * scroll area, and download buttons for the links the offer carries. The screen follows the
 * controller's changes and rebuilds its whole layout only when the offer's JSON or the UI language
 * changes; otherwise an update is a no-op. An optional offer adds a skip action that replaces the
 * stack with the home route, and destroying the screen reports its closing to the controller.
 */
#include "ui/screens/update/update_screen.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/open_link.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Read from the current theme on every call, so each rebuild picks up the theme in effect at that
// moment.
QColor accent()
{
    return ThemeHolder::current().colors.skyBlueColor;
}

// A wrapped text of at most `maxLines` lines, the last one cut with an ellipsis.
class ClampedText : public QWidget {
public:
    ClampedText(QString text, QFont font, int maxLines, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_maxLines(maxLines)
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    // Example: three shown lines with a line spacing of 20 give a height of 60; empty text still
    // counts as one line, because lines() never returns an empty list.
    int heightForWidth(int width) const override
    {
        return static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing();
    }
    // The 200 width is only a starting point for layouts that ignore height-for-width.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // The shown lines for a width.
    QStringList lines(int width) const
    {
        QStringList shown;
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // When maxLines - 1 lines are already kept, this line takes the whole remaining text
            // elided to one line. Example: with 3, the first two wrapped lines are kept as they
            // are and the third holds everything after them, cut with an ellipsis.
            if (shown.size() == m_maxLines - 1) {
                shown << fontMetrics().elidedText(m_text.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            // Trimming removes the spaces left at wrap points, so lines do not begin or end with a
            // blank.
            shown << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown.isEmpty() ? QStringList{QString()} : shown;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(Qt::white);
        int y = 0;
        // Lines follow the widget's layout direction, so right-to-left text lines up on the right
        // edge.
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // The lines are recomputed from the current width on each paint, so a resize changes the
        // wrapping without extra state.
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), side | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QString m_text;
    int m_maxLines;
};

// One item: a small accent square and the text, at most three lines.
QWidget *itemRow(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("updateItem"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *mark = new QWidget(row);
    mark->setFixedSize(8, 8);
    // Coloured by a style sheet built from accent(), so the square keeps the theme colour of the
    // build that created it.
    mark->setStyleSheet(QStringLiteral("background: %1;").arg(accent().name()));
    // Aligned to the top, so the square lines up with the first line of a text that wraps.
    layout->addWidget(mark, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto *label = new ClampedText(text, AppFonts::font(AppFonts::appFont(), AppFonts::s15()), 3, row);
    label->setObjectName(QStringLiteral("itemText"));
    layout->addWidget(label, 1);
    return row;
}

} // namespace

QStringList updateItems(const std::optional<std::string> &description)
{
    // The separator is the two characters slash and n, not a newline. Example: "a/nb" gives ["a",
    // "b"], "a/n/nb" gives ["a", "", "b"], and an absent or empty description gives one empty
    // item.
    const QString text = description ? QString::fromStdString(*description) : QString();
    if (text == QLatin1String("/n"))
        return {};
    if (!text.contains(QLatin1String("/n")))
        return {text};
    return text.split(QStringLiteral("/n"));
}

UpdateScreen::UpdateScreen(MainController &controller, QWidget *parent) : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("UpdateScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The first build happens right below; later ones come from the controller's change signal.
    follow(&m_controller, &MainController::changed);
    updateView();
}

UpdateScreen::~UpdateScreen()
{
    // Runs however the screen goes away, so the controller hears of every closing of the update
    // screen.
    m_controller.noteUpdateScreenClosed();
}

void UpdateScreen::updateView()
{
    // An absent offer is shown as a default-built AppUpdateRp, and its signature then changes when
    // a real offer arrives.
    const AppUpdateRp offer = m_controller.appUpdate().value_or(AppUpdateRp{});
    // Adding the language code makes a language switch alone rebuild the texts even when the offer
    // is unchanged.
    const std::string signature = offer.toJson().dump() + Localization::currentLocale().languageCode.toStdString();
    if (signature == m_shown)
        return; // the main controller announces often; nothing shown changed
    m_shown = signature;
    // Everything is built again from scratch, so no widget from the previous offer survives a
    // rebuild.
    clearLayout(m_layout);
    const bool optional = offer.isOptional;

    QWidget *skip = nullptr;
    if (optional) {
        auto *button = new QPushButton(Localization::tr(QStringLiteral("updateSkip")));
        button->setObjectName(QStringLiteral("updateSkip"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s16(), 600));
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px; }")
                .arg(accent().name()));
        connect(button, &QPushButton::clicked, this,
                [] { Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE")); });
        skip = button;
    }

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // A required offer has no skip action in the top bar, and the content starts lower, 70 instead
    // of 20.
    column->addSpacing(optional ? 20 : 70);
    QLabel *title = screenText(Localization::toUpper(Localization::tr(optional ? QStringLiteral("newUpdate")
                                                                               : QStringLiteral("newForceUpdate"))),
                               AppFonts::s22(), 800, Qt::white, body);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    QLabel *line =
        screenText(Localization::tr(optional ? QStringLiteral("optionalUpdateDes") : QStringLiteral("requiredUpdateDes"),
                                    {Localization::digits(appVersion()), Localization::digits(orEmpty(offer.version))}),
                   AppFonts::s15(), 400, QColor(220, 220, 220), body);
    line->setObjectName(QStringLiteral("description"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line);

    auto *items = new QWidget;
    auto *itemColumn = new QVBoxLayout(items);
    itemColumn->setContentsMargins(0, 0, 0, 0);
    for (const QString &item : updateItems(offer.description))
        itemColumn->addWidget(itemRow(item, items));
    itemColumn->addStretch();
    column->addWidget(screenScrollArea(items, body), 1);

    QWidget *divider = screenDivider(body);
    column->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto linkButton = [](const QString &key, const std::string &address) {
        AppButton::Options options;
        options.text = Localization::tr(key);
        options.height = 50;
        options.fontSize = AppFonts::s12();
        options.onTap = [link = QString::fromStdString(address)] { tapLink(link, QStringLiteral("update link")); };
        auto *button = new AppButton(options);
        button->setObjectName(key);
        return button;
    };
    // Each link button appears only when its address is present; the direct one takes a stretch of
    // 3 and the store one 2, so when both are shown they split the width 3 to 2.
    if (offer.directUrl)
        buttons->addWidget(linkButton(QStringLiteral("directDownload"), *offer.directUrl), 3);
    // The 10-pixel gap is added whether or not either button is present.
    buttons->addSpacing(10);
    if (offer.storeUrl)
        buttons->addWidget(linkButton(QStringLiteral("appStore"), *offer.storeUrl), 2);
    column->addLayout(buttons);

    AppScaffold::Options frame;
    frame.body = body;
    frame.action = skip;
    frame.bodyPadding = QMargins(25, 15, 25, 15);
    m_layout->addWidget(new AppScaffold(std::move(frame)));
}

} // namespace velmorant
