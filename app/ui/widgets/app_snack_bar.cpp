#include "ui/widgets/app_snack_bar.h"

#include "app.h"
#include "ui/widgets/toast_layer.h"

namespace velmorant {

namespace {

void showToast(const QString &message, int durationMs, const QColor &background)
{
    ToastStyle style;
    style.background = background;
    style.direction = Qt::RightToLeft; // the same in every interface language
    ToastLayer::showToast(message, durationMs, style);
}

} // namespace

void AppSnackBar::showError(const std::optional<QString> &message)
{
    if (!message)
        return;
    showToast(*message, kErrorDurationMs, kErrorColor);
}

void AppSnackBar::showSuccess(const QString &message)
{
    showToast(message, kSuccessDurationMs, kSuccessColor);
}

void AppSnackBar::showLoading()
{
    if (App::isLoadingOverlayVisible())
        return; // nested requests share one overlay
    App::setLoadingOverlayVisible(true);
}

void AppSnackBar::dismissLoading()
{
    if (!App::isLoadingOverlayVisible())
        return;
    App::setLoadingOverlayVisible(false);
}

bool AppSnackBar::isLoadingShown()
{
    return App::isLoadingOverlayVisible();
}

} // namespace velmorant
