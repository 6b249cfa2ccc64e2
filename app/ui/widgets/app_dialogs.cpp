#include "ui/widgets/app_dialogs.h"

#include "app.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/utils/app_print.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace velmorant {

namespace {

// The dialogs shown, oldest first; entries of closed dialogs turn null.
std::vector<QPointer<QDialog>> &shownDialogs()
{
    static std::vector<QPointer<QDialog>> dialogs;
    return dialogs;
}

void openModal(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto &dialogs = shownDialogs();
    std::erase_if(dialogs, [](const QPointer<QDialog> &d) { return d.isNull(); });
    dialogs.emplace_back(dialog);
    dialog->open(); // window modal; returns at once
}

} // namespace

void AppDialogs::showConfirmationDialog(const QString &message, const QString &confirmText,
                                        std::function<void()> onConfirm, double fontSize)
{
    auto *dialog = new QDialog(AppState::globalContext());
    dialog->setObjectName(QStringLiteral("ConfirmationDialog"));

    auto *text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(AppFonts::font(AppFonts::appFont(), fontSize));

    auto *confirm = new QPushButton(confirmText, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setAutoDefault(false);
    auto *cancel = new QPushButton(Localization::tr(QStringLiteral("cancel")), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);

    QObject::connect(confirm, &QPushButton::clicked, dialog, [action = std::move(onConfirm)] {
        // Nothing above the event loop would receive a failure.
        try {
            if (action)
                action();
        } catch (const std::exception &error) {
            appPrint(QStringLiteral("confirmation action failed: ") + QString::fromUtf8(error.what()));
        }
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(confirm);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addLayout(buttons);

    openModal(dialog);
}

bool AppDialogs::closeDialog()
{
    auto &dialogs = shownDialogs();
    while (!dialogs.empty()) {
        QPointer<QDialog> last = dialogs.back();
        dialogs.pop_back();
        if (last && last->isVisible()) {
            last->reject();
            return true;
        }
    }
    return false;
}

} // namespace velmorant
