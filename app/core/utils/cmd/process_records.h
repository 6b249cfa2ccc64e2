// The state the engine command layer keeps about the engines it runs.
#pragma once

#include "core/utils/poll_clock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace velmorant {

struct EngineRun;
struct ProcessRecords;
// Names one engine's process record in ProcessRecords (`&ProcessRecords::xrayPID`).
using ProcessRecord = int ProcessRecords::*;

// The connection the command layer runs. Each start of one moves the number
// on: work begun for an older connection (a late DNS restore, a proxy being
// set) sees that it is stale and does nothing. `started` holds the records of
// the processes the connection started, for the watchdog; `over` is set once
// a stop was asked for or the connection ended by itself.
struct ConnectionRun {
    quint64 generation = 0;
    std::vector<ProcessRecord> started;
    bool over = false;
};

// The time bounds of the command layer; tests shorten them.
struct CommandTimings {
    int killallMs = 10000;          // ending an engine waits this long for killall
    int networkSettingMs = 10000;   // one networksetup read or change
    int ocDnsRestoreDelayMs = 3000; // stopping OpenConnect restores the DNS this much later
    int sudoCheckMs = 15000;        // the administrator password check before a start
    PollClock *clock = &PollClock::system(); // runs the delayed steps
};

// What the command layer tells the controllers above it (the composition
// root follows it where the controllers are bound): the engines' output for
// the in-app log, the traffic reporter's start and stop around an Xray
// connection, that sudo refused the stored password (the start screen
// asks again), and why a start was refused before anything ran (a message for
// the user, already translated). Followers must not throw: the command layer
// does not wait for them.
class CommandNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void engineOutput(const QString &line);
    void trafficStart();
    void trafficStop();
    void passwordRefused();
    void startRefused(const QString &message);
    // The last start-up repair that ran has ended (CmdDecision::killXrayAndSingBoxDesktop).
    void repairEnded();
};

// Everything the command layer records about its engines, in one value: a
// fresh one is the state before any engine ran. The composition root owns the
// run's one and hands it to the command layer (CommandsUnix::setRecords) and
// to the controllers that read or end its connection; a test makes its own.
struct ProcessRecords {
    ProcessRecords() = default;
    // One per owner: a copy would be records nobody else sees.
    ProcessRecords(const ProcessRecords &) = delete;
    ProcessRecords &operator=(const ProcessRecords &) = delete;

    // The engines' process records: -1 while the engine is not running, else
    // the id of the process started for it (for a sudo start, the sudo process).
    int singPID = -1; // sing-box, or the companion sing-box of an Xray connection
    int xrayPID = -1;
    int mieruPID = -1;
    int naivePID = -1;
    int ocPID = -1;

    ConnectionRun run;

    // The engine configurations as the start glue encrypted them (Aes256); they
    // reach the engines' command lines and nothing else.
    QString encryptedSingBoxConfig;
    QString encryptedXrayConfig;
    QString encryptedPluginConfig;
    // The local ports each of those texts has its engine listen on
    // (EngineConfigFilter::StartText::ports), handed on with the texts: a
    // start checks them free right before the engine runs.
    std::vector<int> singBoxPorts;
    std::vector<int> xrayPorts;
    std::vector<int> pluginPorts;

    CommandTimings timings;

    // Start-up repairs of what an earlier run left (CmdDecision) running now;
    // a connection asked for meanwhile waits for them. `repairOwed`: the last
    // one could not run as sudo refused the password, and runs once another
    // is taken.
    int repairsRunning = 0;
    bool repairOwed = false;

    // The engine processes the command layer started and has not yet seen
    // end, with what it knows of each (commands_unix.cpp).
    std::vector<std::shared_ptr<EngineRun>> engines;

    // What the command layer tells of these engines to those who follow it.
    CommandNotifier notifier;
};

} // namespace velmorant
