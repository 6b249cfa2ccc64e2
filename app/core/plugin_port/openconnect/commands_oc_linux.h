#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace velmorant {

// The OpenConnect client's process control. So far its stop and the rewrite
// of the default routes, which the start-up clean-up calls.
class CommandsOCLinux {
public:
    // Posts 6, clears ocPID, ends "openconnect" by name under sudo (not
    // waited for), rewrites the default routes when asked, and restores the
    // saved DNS a little later. Returns at once.
    static void kill(bool restoreIpTableFlag = false);

    // Deletes and adds again every default route with an IPv4 gateway, as
    // netstat lists them; the pairs of different gateways run side by side,
    // each delete before its add. Never throws.
    static QCoro::Task<void> restoreIpTable();

    // The IPv4 gateways of the default routes in netstat's routing table.
    static QStringList defaultGateways(const QString &routingTable);
};

} // namespace velmorant
