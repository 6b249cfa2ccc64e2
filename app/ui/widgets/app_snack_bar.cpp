#include "ui/widgets/app_snack_bar.h"

#include "app.h"
#include "ui/widgets/toast_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace velmorant {

namespace {

// While the overlay is up, keys meant for the window below it go nowhere: the
// focused control may sit under the overlay, and mouse blocking alone would
// leave it typing and pressing.
class KeyBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            break;
        default:
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        QWidget *root = nullptr;
        try {
            root = AppState::globalContext();
        } catch (const std::logic_error &) {
            return false;
        }
        return widget && App::isLoadingOverlayVisible() && widget->window() == root->window();
    }
};

QPointer<KeyBlocker> &keyBlocker()
{
    static QPointer<KeyBlocker> blocker;
    return blocker;
}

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
    if (!App::isLoadingOverlayVisible())
        return; // no root view yet
    if (!keyBlocker()) {
        keyBlocker() = new KeyBlocker(qApp);
        qApp->installEventFilter(keyBlocker());
    }
}

void AppSnackBar::dismissLoading()
{
    if (!App::isLoadingOverlayVisible())
        return;
    App::setLoadingOverlayVisible(false);
    delete keyBlocker().data();
}

bool AppSnackBar::isLoadingShown()
{
    return App::isLoadingOverlayVisible();
}

} // namespace velmorant
