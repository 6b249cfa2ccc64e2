// Ending the program from a control (the retry sheet's exit, the password
// dialog's cancel): a running or starting connection is stopped first, so the
// system's DNS and proxy are put back before the process goes.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace velmorant {

class ProgramExit {
public:
    // Stops a connecting, connected or stopping connection and waits for the
    // orderly shutdown (engines ended, DNS and proxy restored; at most 10 s),
    // then ends the program with `code`. Never throws.
    static QCoro::Task<void> end(int code);

    // What ends the process once the connection is down; the default leaves the
    // application's event loop with the code. Tests record it instead; an empty
    // function puts the default back.
    static void setEnder(std::function<void(int)> ender);
};

} // namespace velmorant
