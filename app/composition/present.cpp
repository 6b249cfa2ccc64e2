/*
 * Turns a controller's Announcer signals into screens, toasts, loading indicators, questions and
 * in-app notices. Each signal goes to a free function or a lambda with no context object, so the
 * connections last as long as the announcer and the slots run in the emitter's order. The binding
 * calls `present` on each announcing controller as it is built.
 */
#include "composition/present.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/platform.h"
#include "core/utils/user_notices.h"
#include "logic/announcer.h"
#include "ui/widgets/app_bottom_sheets.h"

#include <velmorant/embedder/services.h>

namespace velmorant {

namespace {

// An `Opening` value outside the three cases leaves the navigator as it is.
void presentRoute(const QString &route, Opening how)
{
    Navigator &navigator = Navigator::instance();
    switch (how) {
    case Opening::push:
        navigator.pushNamed(route);
        return;
    case Opening::popThenReplaceAll:
        navigator.pop();
        navigator.pushNamedAndRemoveAll(route);
        return;
    case Opening::replaceAll:
        navigator.pushNamedAndRemoveAll(route);
        return;
    }
}

void presentQuestion(const Question &question)
{
    // A question without an action gets an empty one, so the callbacks below can always call it.
    const std::function<void()> onYes = question.onYes ? question.onYes : [] {};
    switch (question.form) {
    case Question::Form::confirmation:
        UserNotices::confirm(question.text, question.yes, [onYes] {
            // The dialog is closed before the action runs, so the action may open a new question
            // of its own.
            UserNotices::closeQuestion(); // first: a second press finds no dialog to confirm
            onYes();
        });
        return;
    case Question::Form::retry:
        UserNotices::offerRetry(onYes);
        return;
    // With no engine attached, or no alert service, the question is dropped and its action never
    // runs.
    case Question::Form::systemAlert: {
        const auto alert =
            Platform::isAttached() ? Platform::messenger()->service<embedder::AlertDialogService>() : nullptr;
        if (!alert)
            return;
        alert->showAlert(QString(), question.text, {question.yes, Localization::tr(QStringLiteral("cancel"))},
                         [onYes](int answer) {
                             // Answer 0 is the first button, the question's own yes text. Cancel,
                             // or any other index, does nothing.
                             if (answer == 0)
                                 onYes();
                         });
        return;
    }
    }
}

} // namespace

void present(Announcer &announcer)
{
    // Without a context object: called directly, in the emitter's order.
    QObject::connect(&announcer, &Announcer::open, presentRoute);
    // Only error toasts keep their topic, so `withdrawToasts` can later remove them. Success
    // toasts drop it.
    QObject::connect(&announcer, &Announcer::toast, [](Toast kind, const QString &text, const QString &topic) {
        if (kind == Toast::error)
            UserNotices::showError(text, topic);
        else
            UserNotices::showSuccess(text);
    });
    QObject::connect(&announcer, &Announcer::withdrawToasts, UserNotices::withdraw);
    QObject::connect(&announcer, &Announcer::loading, [](bool shown) {
        if (shown)
            UserNotices::showLoading();
        else
            UserNotices::dismissLoading();
    });
    QObject::connect(&announcer, &Announcer::ask, presentQuestion);
    QObject::connect(&announcer, &Announcer::notice,
                     [](const InAppNotification &notice) { AppBottomSheets::showInAppNotifBottomSheet(notice); });
}

} // namespace velmorant
