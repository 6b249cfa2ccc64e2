// The app's own method channel "tessaline/channeling". Its calls serve mobile
// platforms; the desktop host answers none of them, so each fails at once
// with PlatformException.
#pragma once

#include <QCoro/QCoroTask>

#include <optional>

namespace velmorant {

namespace AppChannel {
inline constexpr const char *kChannel = "tessaline/channeling";

QCoro::Task<bool> vpnConnected(); // false whatever a platform answers
QCoro::Task<int> isAllAndroidRequirementsProvided();
QCoro::Task<void> showAppNotifSettings();
QCoro::Task<int> openVpnSettings();
} // namespace AppChannel

namespace DisableBatteryOptimization {
QCoro::Task<std::optional<bool>> showDisableAllOptimizationsSettings();
} // namespace DisableBatteryOptimization

} // namespace velmorant
