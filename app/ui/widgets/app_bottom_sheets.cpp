/*
 * Shows modal bottom sheets through the global dialog host: an in-app notice with a title, a close
 * label and a scrolling body, and a retry sheet with a crossed-out wifi icon and buttons to retry
 * or exit. Each sheet is built as a Layer that owns its child widgets and is handed to the host
 * with open(). Both calls log and give up when no host exists. The notice sheet also closes on a
 * downward drag that starts on it, and its title is shortened by noticeTitle and then elided to
 * the width it gets.
 */
#include "ui/widgets/app_bottom_sheets.h"

#include "core/localization/localization.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/utils/app_print.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/dialog_host.h"
#include "logic/program_exit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Measured in global pixels between the press and the release, whatever path the pointer takes
// between them.
constexpr int kDragCloseDistance = 80; // a drag down this far closes the notice

QString fromOptional(const std::optional<std::string> &text)
{
    return text ? QString::fromStdString(*text) : QString();
}

// One line that ends in an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout squeeze the title below its full text width, and
    // paintEvent then elides it instead of letting it push the close label away.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(rect(), int(side | Qt::AlignVCenter), shown);
    }
};

// The notice sheet: a drag that starts on it and goes down far enough closes it.
class NoticeSheet : public Layer {
public:
    NoticeSheet() : Layer(Placement::Bottom) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The global position is stored, so moving the sheet itself does not distort the distance.
        m_dragStart = event->globalPosition().y();
        Layer::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // Example: a press at y 400 and a release at 490 move 90, which is at least 80 and closes
        // the sheet; a move up gives a negative distance and never closes it.
        if (m_dragStart && event->globalPosition().y() - *m_dragStart >= kDragCloseDistance)
            done(Dismissed);
        // Cleared on every release, so a release with no press of its own on the sheet does not
        // count as a drag.
        m_dragStart.reset();
    }

private:
    std::optional<double> m_dragStart;
};

// A wifi symbol crossed out, drawn so that it needs no picture file.
class WifiOffIcon : public QWidget {
public:
    explicit WifiOffIcon(QWidget *parent) : QWidget(parent) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink(90, 90, 90);
        QPen pen(ink, 7, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // In the 96-pixel box the base sits at (48, 74.88), near the bottom, so the arcs open
        // upward from it.
        const QPointF base(width() / 2.0, height() * 0.78);
        for (const double radius : {58.0, 40.0, 22.0}) {
            const QRectF arc(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius);
            // Qt counts arc angles in sixteenths of a degree, so each arc runs from 45 to 135
            // degrees, the upper quarter of its circle.
            painter.drawArc(arc, 45 * 16, 90 * 16);
        }
        painter.setBrush(ink);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(base, 5, 5);
        painter.setPen(QPen(ink, 7, Qt::SolidLine, Qt::RoundCap));
        // The slash runs from about (15.4, 11.5) to (80.6, 84.5), corner to corner across the
        // arcs.
        painter.drawLine(QPointF(width() * 0.16, height() * 0.12), QPointF(width() * 0.84, height() * 0.88));
    }
};

DialogHost *rootSheets()
{
    DialogHost *host = DialogHost::global();
    // A missing host is only logged; each caller checks the null result and shows nothing.
    if (!host)
        appPrint(logUi(), QStringLiteral("no layer stack for a bottom sheet"));
    return host;
}

} // namespace

QString AppBottomSheets::noticeTitle(const QString &title)
{
    // The limit is counted in UTF-16 units. Example: with a limit of 5, "abcdefg" becomes
    // "abcde...", and a title of 5 units or fewer is returned unchanged.
    if (title.size() <= kTitleLimit)
        return title;
    qsizetype cut = kTitleLimit;
    // If the last kept unit begins a surrogate pair, one fewer unit is kept, and the result is
    // limit - 1 units plus the dots.
    if (title.at(cut - 1).isHighSurrogate())
        --cut; // a character of two units stays whole
    return title.left(cut) + QStringLiteral("...");
}

void AppBottomSheets::showInAppNotifBottomSheet(const InAppNotification &notification)
{
    // A notice with neither title nor body opens nothing; either one alone is enough.
    if (!notification.title && !notification.body)
        return;
    DialogHost *host = rootSheets();
    if (!host)
        return;
    auto sheet = std::make_unique<NoticeSheet>();
    sheet->setObjectName(QStringLiteral("NoticeSheet"));
    sheet->setBlurBehind(true);
    Layer *layer = sheet.get();

    auto *handle = new QFrame(layer);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(QStringLiteral("#dragHandle { background: rgb(200, 200, 200); border-radius: 2px; }"));

    auto *title = new ElidedLabel(noticeTitle(fromOptional(notification.title)), layer);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFonts::font(AppFonts::appFont(), 15, 700));
    QPalette dark = title->palette();
    dark.setColor(QPalette::WindowText, QColor(33, 33, 33));
    title->setPalette(dark);

    auto *close = new QLabel(Localization::tr(QStringLiteral("close")), layer);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setTextFormat(Qt::PlainText);
    close->setFont(AppFonts::font(AppFonts::appFont(), 13));
    close->setCursor(Qt::PointingHandCursor);
    QPalette grey = close->palette();
    grey.setColor(QPalette::WindowText, QColor(130, 130, 130));
    close->setPalette(grey);
    // The label is the control: a press on it closes the sheet.
    struct CloseOnPress : QObject {
        Layer *sheet;
        explicit CloseOnPress(Layer *s) : QObject(s), sheet(s) {}
        // Only the release closes the sheet, and it is consumed so the label does nothing else
        // with it; every other event passes through.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::MouseButtonRelease)
                return false;
            sheet->done(Layer::Dismissed);
            return true;
        }
    };
    // The filter is a child of the layer, so it is destroyed together with the sheet.
    close->installEventFilter(new CloseOnPress(layer));

    auto *divider = new QFrame(layer);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgb(225, 225, 225);"));

    // Created without a parent; setWidget below gives it the scroll area as parent.
    auto *body = new QLabel(fromOptional(notification.body));
    body->setObjectName(QStringLiteral("body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    body->setFont(AppFonts::font(AppFonts::appFont(), 13));
    QPalette bodyInk = body->palette();
    bodyInk.setColor(QPalette::WindowText, QColor(54, 54, 54));
    body->setPalette(bodyInk);
    auto *scroll = new QScrollArea(layer);
    scroll->setObjectName(QStringLiteral("bodyScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }")
                          + thinScrollBarStyle(QColor(0, 0, 0, 90)));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // The body area stays between 120 and 320 pixels high, and a longer text scrolls inside it.
    scroll->setMinimumHeight(120);
    scroll->setMaximumHeight(320);

    auto *header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addSpacing(12);
    header->addWidget(close);
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(20, 10, 20, 16);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(scroll);

    host->open(std::move(sheet), true);
}

void AppBottomSheets::showRetryBottomSheet(std::function<void()> retry)
{
    DialogHost *host = rootSheets();
    if (!host)
        return;
    auto sheet = std::make_unique<Layer>(Layer::Placement::Bottom);
    sheet->setObjectName(QStringLiteral("RetrySheet"));
    Layer *layer = sheet.get();

    auto *icon = new WifiOffIcon(layer);
    icon->setObjectName(QStringLiteral("wifiOffIcon"));
    auto *message = new QLabel(Localization::tr(QStringLiteral("unableToConnectToServer")), layer);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setFont(AppFonts::font(AppFonts::appFont(), 14));
    QPalette ink = message->palette();
    ink.setColor(QPalette::WindowText, QColor(43, 43, 43));
    message->setPalette(ink);

    AppButton::Options retryOptions;
    retryOptions.text = Localization::tr(QStringLiteral("retry"));
    retryOptions.type = AppButtonType::NORMAL;
    retryOptions.width = 140;
    retryOptions.onTap = [layer, retry = std::move(retry)] {
        // The guard covers a retry that closes or destroys this sheet itself; done(1) is then
        // skipped instead of reaching a deleted layer.
        QPointer<Layer> guard(layer);
        // An exception from the retry is logged and stops there, so the sheet is still closed
        // afterwards.
        try {
            if (retry)
                retry();
        } catch (const std::exception &error) {
            appPrint(logUi(), QStringLiteral("retry failed: ") + QString::fromUtf8(error.what()));
        }
        if (guard)
            guard->done(1);
    };
    auto *retryButton = new AppButton(retryOptions, layer);
    retryButton->setObjectName(QStringLiteral("retryButton"));

    AppButton::Options exitOptions;
    exitOptions.text = Localization::tr(QStringLiteral("exit"));
    exitOptions.type = AppButtonType::FORGOT_PASSWORD;
    exitOptions.width = 140;
    exitOptions.backgroundColor = AppColorss::unActiveColor;
    exitOptions.textColor = AppColorss::logoutColor;
    // Ends the program with status 1 instead of closing the sheet.
    exitOptions.onTap = [] { ProgramExit::end(1); };
    auto *exitButton = new AppButton(exitOptions, layer);
    exitButton->setObjectName(QStringLiteral("exitButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(retryButton);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(20, 28, 20, 24);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(message);
    layout->addSpacing(28);
    layout->addLayout(buttons);

    host->open(std::move(sheet), false);
}

} // namespace velmorant
