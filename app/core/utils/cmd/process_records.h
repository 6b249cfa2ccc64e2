// Process-wide state of the engine command layer.
#pragma once

#include "core/utils/poll_clock.h"

#include <QString>

#include <functional>
#include <vector>

namespace velmorant {

// The engines' process records: -1 while the engine is not running, else the
// id of the process started for it (for a sudo start, the sudo process).
int &singPID();  // sing-box, or the companion sing-box of an Xray connection
int &xrayPID();
int &mieruPID();
int &naivePID();
int &ocPID();

// The connection the command layer runs. Each start of one moves the number
// on: work begun for an older connection (a late DNS restore, a proxy being
// set) sees that it is stale and does nothing. `started` holds the records of
// the processes the connection started, for the watchdog; `over` is set once
// a stop was asked for or the connection ended by itself.
struct ConnectionRun {
    quint64 generation = 0;
    std::vector<int &(*)()> started;
    bool over = false;
};
ConnectionRun &connectionRun();

// The engine configurations as the start glue encrypted them (Aes256); they
// reach the engines' command lines and nothing else.
QString &encryptedSingBoxConfig();
QString &encryptedXrayConfig();
QString &encryptedPluginConfig();

// The time bounds of the command layer; tests shorten them.
struct CommandTimings {
    int killallMs = 10000;        // ending an engine waits this long for killall
    int networkSettingMs = 10000; // one networksetup read or change
    int ocDnsRestoreDelayMs = 3000; // stopping OpenConnect restores the DNS this much later
    int sudoCheckMs = 15000;        // the administrator password check before a start
    PollClock *clock = &PollClock::system(); // runs the delayed steps
};
CommandTimings &commandTimings();

// What the command layer hands to the controllers above it, set where they
// are bound (AppBinding): the engines' output for the in-app log, and the
// traffic reporter's start and stop around an Xray connection, and the
// password dialog once sudo refused the stored password. Unset hooks are
// skipped.
struct CommandHooks {
    std::function<void(const QString &)> logOutput;
    std::function<void()> trafficStart;
    std::function<void()> trafficStop;
    std::function<void()> passwordRefused;
};
CommandHooks &commandHooks();

} // namespace velmorant
