/*
 * Thin static front for outcome toasts and the loading overlay. Toasts go to ToastLayer with a
 * fixed colour and duration, and the overlay is only a flag kept in AppState.
 */
#include "ui/widgets/app_snack_bar.h"

#include "ui/app_state.h"
#include "ui/widgets/toast_layer.h"

namespace velmorant {

namespace {

void showToast(const QString &message, int durationMs, const QColor &background, const QString &topic = QString())
{
    ToastStyle style;
    style.background = background;
    style.topic = topic;
    style.direction = Qt::RightToLeft; // the same in every interface language
    ToastLayer::showToast(message, durationMs, style);
}

} // namespace

void AppSnackBar::showError(const std::optional<QString> &message, const QString &topic)
{
    // An absent message shows nothing, but an empty string still shows an empty toast.
    if (!message)
        return;
    showToast(*message, kErrorDurationMs, kErrorColor, topic);
}

void AppSnackBar::showSuccess(const QString &message)
{
    showToast(message, kSuccessDurationMs, kSuccessColor);
}

void AppSnackBar::showLoading()
{
    if (AppState::isLoadingOverlayVisible())
        return; // nested requests share one overlay
    AppState::setLoadingOverlayVisible(true);
}

void AppSnackBar::dismissLoading()
{
    // Showing is not counted, so one dismissal hides the overlay however many shows came before.
    if (!AppState::isLoadingOverlayVisible())
        return;
    AppState::setLoadingOverlayVisible(false);
}

bool AppSnackBar::isLoadingShown()
{
    return AppState::isLoadingOverlayVisible();
}

} // namespace velmorant
