// The in-app sheets that rise from the bottom of the window: the service's
// notice and the offer to retry an unreachable server. Both open on the root
// view's layer stack, so a controller can open them without a view of its own.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"

#include <QString>

#include <functional>

namespace velmorant {

class AppBottomSheets {
public:
    static constexpr int kTitleLimit = 27; // UTF-16 code units

    // Opens the notice sheet unless the notification has neither a title nor a
    // body; returns at once. A tap outside, a drag down or "close" closes it.
    static void showInAppNotifBottomSheet(const InAppNotification &notification);
    // Opens the sheet that cannot be dismissed: "retry" runs `retry` and then
    // closes it, "exit" ends the program with status 1 after an orderly stop.
    static void showRetryBottomSheet(std::function<void()> retry);

    // The title as the notice sheet shows it: longer than 27 units it is cut
    // to 27 followed by "...", never inside a character that takes two units.
    static QString noticeTitle(const QString &title);
};

} // namespace velmorant
