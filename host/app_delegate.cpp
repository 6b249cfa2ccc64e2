/*
 * Answers the platform's two questions with fixed values and applies the termination answer, so
 * closing the last window never quits the application.
 */
#include "app_delegate.h"

#include <QGuiApplication>

namespace velmorant::host {

bool AppDelegate::applicationSupportsSecureRestorableState(const QGuiApplication *) const
{
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(const QGuiApplication *) const
{
    return false;
}

void AppDelegate::applyTo(QGuiApplication &application) const
{
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed(&application));
}

} // namespace velmorant::host
