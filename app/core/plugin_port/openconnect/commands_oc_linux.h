#pragma once

#include "data/models/rp/login_rp/server_records.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmorant {

class BlockingBatch;

// The OpenConnect client's process control: the client runs under sudo from
// the engine folder's launcher "run", its prompts are answered on its
// standard input and its output becomes the codes of "openconnect_events";
// `ocPID` (process_records.h) says whether a toggle starts or stops.
class CommandsOCLinux {
public:
    // The running client (the sudo process that runs it), null when none.
    static QPointer<QProcess> process;

    // Posts 4, then stops the client when one is recorded (`kill`), else
    // switches the DNS and starts the client for the server; completes when
    // that client has ended. Its exit posts 6 and clears the record only while
    // it is the recorded client. An address that is not a host name or IP
    // address starts nothing and throws std::invalid_argument. The user name
    // and password reach the client only as answers to its prompts ("Username:",
    // "Password:"), each once per connection: a second one means the log-in
    // failed and stops the client. A certificate prompt is answered "no".
    static QCoro::Task<void> toggleOpenConnect(VpnService server);

    // Posts 6, clears ocPID, ends "openconnect" by name under sudo (not
    // waited for), rewrites the default routes when asked, and restores the
    // saved DNS `ocDnsRestoreDelayMs` later on the command layer's clock.
    // Returns at once.
    static void kill(bool restoreIpTableFlag = false);

    // The same stop, awaited: completes once killall is back and the client
    // has ended (each bounded), and the routes are rewritten when asked. The
    // DNS is left to the caller.
    static QCoro::Task<void> stop(bool restoreIpTableFlag = false);
    // For a program that must end now (CmdDecision::endNow): when a client
    // is recorded, clears the record, starts its end by name in `batch` and
    // has the batch serve the client too; the client, null when none runs.
    // Posts nothing.
    static QPointer<QProcess> endNow(BlockingBatch &batch);

    // The saved DNS back `ocDnsRestoreDelayMs` from now, unless a connection
    // begins meanwhile.
    static void restoreDnsSoon();

    // Drops the DNS restores `kill` scheduled that have not run yet, as the
    // application's end does (for a host that outlives its application state).
    static void dropPendingDnsRestores();

    // Deletes and adds again every default route with an IPv4 gateway, as
    // netstat lists them; the pairs of different gateways run side by side,
    // each delete before its add; completes when all have ended. Never throws.
    static QCoro::Task<void> restoreIpTable();

    // The gateways of netstat's default routes that are well-formed IPv4
    // addresses, in table order.
    static QStringList defaultGateways(const QString &routingTable);

    // The address can stand as the client's server argument: a host name or
    // an IP address, never an option.
    static bool isServerAddress(const QString &address);

    // The SNI sent when a server's configuration has none (a setting).
    static QString &defaultSni();

    // How the last client that ended by itself went, for the user to hear:
    // it could not resolve its server's name (it said so), or it ended
    // otherwise. None from each start until such an end.
    enum class ClientEnd { none, hostUnresolved, ended };
    static ClientEnd lastClientEnd;
};

} // namespace velmorant
