#pragma once

#include <functional>

namespace velmorant {

struct InAppNotification;

// Set by the composition root: shows one in-app notice that has not been shown
// before (the notice sheet). Unset, nothing is shown.
std::function<void(const InAppNotification &)> &inAppNoticeHook();

} // namespace velmorant
