// The start entry of OpenConnect servers for the connection controller.
#pragma once

#include "data/models/rp/login_rp/server_records.h"

#include <QCoro/QCoroTask>

namespace velmorant::OpenConnectChannel {

// Writes the debug line of the connection (server id, SNI, PFS; no address,
// user name or password) and hands the server to the OpenConnect process control. The
// process control is not built yet: it then throws std::logic_error.
QCoro::Task<void> startVPN(VpnService server);

} // namespace velmorant::OpenConnectChannel
