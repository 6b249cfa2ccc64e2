#include "ui/widgets/app_dialogs.h"

#include "app.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/utils/app_print.h"
#include "ui/widgets/dialog_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace velmorant {

namespace {

// The dialogs' two button looks: the primary one pink with a dark red label,
// the secondary one light grey with a dark grey label, both bold.
void styleButton(QPushButton *button, bool primary)
{
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(primary ? QStringLiteral("QPushButton { background: rgb(253, 191, 200); color: rgb(170, 4, 4);"
                                                   " font-weight: bold; border: none; border-radius: 6px; padding: 8px 14px; }")
                                  : QStringLiteral("QPushButton { background: rgb(223, 223, 223); color: rgb(54, 54, 54);"
                                                   " font-weight: bold; border: none; border-radius: 6px; padding: 8px 14px; }"));
}

DialogHost &rootDialogs()
{
    auto *app = qobject_cast<App *>(AppState::globalContext()); // throws before the first build
    if (!app || !app->dialogHost())
        throw std::logic_error("the root view has no layer stack");
    return *app->dialogHost();
}

} // namespace

void AppDialogs::showConfirmationDialog(const QString &message, const QString &confirmText,
                                        std::function<void()> onConfirm, double fontSize)
{
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("ConfirmationDialog"));

    auto *text = new QLabel(message, dialog.get());
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(AppFonts::font(AppFonts::appFont(), fontSize));
    QPalette dark = text->palette();
    dark.setColor(QPalette::WindowText, QColor(43, 43, 43));
    text->setPalette(dark);

    auto *confirm = new QPushButton(Localization::toUpper(confirmText), dialog.get());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    styleButton(confirm, true);
    auto *cancel = new QPushButton(Localization::toUpper(Localization::tr(QStringLiteral("cancel"))), dialog.get());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    styleButton(cancel, false);

    QObject::connect(confirm, &QPushButton::clicked, dialog.get(), [action = std::move(onConfirm)] {
        // Nothing above the event loop would receive a failure.
        try {
            if (action)
                action();
        } catch (const std::exception &error) {
            appPrint(QStringLiteral("confirmation action failed: ") + QString::fromUtf8(error.what()));
        }
    });
    Layer *layer = dialog.get();
    QObject::connect(cancel, &QPushButton::clicked, layer, [layer] { layer->done(Layer::Dismissed); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(confirm);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    host.open(std::move(dialog), true);
}

bool AppDialogs::closeDialog()
{
    auto *app = qobject_cast<App *>(AppState::globalContext());
    return app && app->dialogHost() && app->dialogHost()->closeTop();
}

} // namespace velmorant
