// Where the controllers' announcements are shown.
#pragma once

namespace velmorant {

class Announcer;

// Connects what `announcer` says to the screens, in the order it is said:
// routes to the navigator; toasts, the loading overlay, confirmations and the
// retry sheet to UserNotices; the system alert to the platform's alert service
// (nothing without one); in-app notices to their sheet. Every controller the
// binding registers is presented; a test that makes its own calls this too.
void present(Announcer &announcer);

} // namespace velmorant
