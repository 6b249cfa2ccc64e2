#pragma once

#include <atomic>
#include <functional>

namespace velmorant::host {

// Ends that come from under the program while its event loop runs: the window
// system's connection lost (a log-out, a crashed X server or compositor, a
// remote session dropped; Qt's X11 layer then calls exit(1)), or exit() called
// by anything else. The blocking end this is given (the network put back, the
// engines ended, within its bound) runs before the process goes, once, also
// when a second quit signal already ran it (`endOnce`). A lost display ends the
// session the program showed in: it then ends with status 0, as at a quit
// request, right after that end and while everything still stands. An exit
// from elsewhere keeps its status; its end runs among the exit handlers, after
// those of objects made later (the program's own never destroyed there).
//
// One instance at a time, living as long as the loop runs: the program's own
// end follows once it is gone.
class EndFromUnder {
public:
    explicit EndFromUnder(std::function<void()> end);
    ~EndFromUnder();
    EndFromUnder(const EndFromUnder &) = delete;
    EndFromUnder &operator=(const EndFromUnder &) = delete;

    // Runs the end unless it ran already.
    void endOnce();

    // Whether the application's window-system connection has failed (on X11:
    // its X connection has an error); false where it has none.
    static bool displayLost();

private:
    std::function<void()> m_end;
    std::atomic<bool> m_ended{false};
};

} // namespace velmorant::host
