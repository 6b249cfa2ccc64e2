#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace velmorant::testing {

// A loopback port nothing listens on, for the moment.
inline quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace velmorant::testing
