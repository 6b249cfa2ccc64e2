#include "ui/screens/app_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "logic/main_controller.h"

#include <QLineEdit>

namespace velmorant {

MainController *registeredMainController()
{
    return DependencyContainer::isRegistered<MainController>() ? &DependencyContainer::find<MainController>() : nullptr;
}

AppScreen::AppScreen(QWidget *parent) : QWidget(parent)
{
    follow(Localization::notifier(), &LocalizationNotifier::changed);
}

void AppScreen::requestUpdate()
{
    if (m_pending)
        return;
    m_pending = true;
    // Queued on this screen: a screen deleted meanwhile gets no call.
    QMetaObject::invokeMethod(this, &AppScreen::runUpdate, Qt::QueuedConnection);
}

void AppScreen::runUpdate()
{
    m_pending = false;
    ++m_updates;
    updateView();
}

void AppScreen::syncText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace velmorant
