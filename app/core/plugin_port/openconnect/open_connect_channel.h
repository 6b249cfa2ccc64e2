// The start entry of OpenConnect servers for the connection controller.
#pragma once

#include "data/models/rp/login_rp/server_records.h"

#include <QCoro/QCoroTask>

namespace velmorant::OpenConnectChannel {

// Writes the debug line of the connection (server id, SNI, PFS; no address,
// user name or password) and dispatches the process control's toggle, which
// connects when no client is recorded and disconnects otherwise; completes
// without waiting for it. A start for an address the client cannot take
// throws std::invalid_argument before anything is posted.
QCoro::Task<void> startVPN(VpnService server);

} // namespace velmorant::OpenConnectChannel
