// What the controllers share: the connection's state.
#pragma once

namespace velmorant {

// The connection is connecting or connected; false while no main controller exists.
bool isConnectingOrConnected();

} // namespace velmorant
