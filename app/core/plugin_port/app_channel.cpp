/*
 * Wraps calls on the app's method channel: one helper sends each method by name through
 * Platform::invokeMethod and turns any unsuccessful reply into a PlatformException. Each wrapper
 * therefore either throws or converts the reply's value to its own return type.
 */
#include "core/plugin_port/app_channel.h"

#include "core/plugin_port/platform.h"

#include <QVariantList>

namespace velmorant {

namespace {

// The answer's value; a platform that is missing or does not answer with
// success fails the call.
QCoro::Task<QVariant> call(QString method, QVariant arguments = {})
{
    const auto reply = co_await Platform::invokeMethod(QString::fromLatin1(AppChannel::kChannel), method, arguments);
    if (!reply.isSuccess())
        throw PlatformException(QStringLiteral("%1 failed on %2: %3")
                                    .arg(method, QString::fromLatin1(AppChannel::kChannel), reply.errorMessage)
                                    .toStdString());
    co_return reply.value;
}

} // namespace

QCoro::Task<bool> AppChannel::vpnConnected()
{
    // The answer is awaited only so that a failed call still throws; its value is dropped.
    co_await call(QStringLiteral("vpnConnected"));
    co_return false;
}

QCoro::Task<int> AppChannel::isAllAndroidRequirementsProvided()
{
    co_return (co_await call(QStringLiteral("isAllAndroidRequirementsProvided"))).toInt();
}

QCoro::Task<void> AppChannel::showAppNotifSettings()
{
    co_await call(QStringLiteral("showAppNotifSettings"));
}

QCoro::Task<int> AppChannel::openVpnSettings()
{
    // This call sends an empty list as its arguments, where the other calls send an empty
    // QVariant.
    co_return (co_await call(QStringLiteral("openVpnSettings"), QVariantList())).toInt();
}

QCoro::Task<std::optional<bool>> DisableBatteryOptimization::showDisableAllOptimizationsSettings()
{
    const QVariant value = co_await call(QStringLiteral("disableAllOptimizations"));
    // An invalid or null reply gives nullopt; any other value is read with toBool.
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toBool();
}

} // namespace velmorant
