// A network of the test's own: the calling thread (the test's event loop)
// moves into a new network namespace with only its loopback interface up, so
// fixed ports, tunnel devices and routes stay inside it; the children it
// starts are born there. The thread goes back to its earlier network when the
// object goes. Needs the right to make namespaces: root's, or any account's
// inside the user namespace of its test program (own_network.h); `error`
// says why not.
#pragma once

#include "support/own_network.h"

#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorant::testing {

class PrivateNetwork {
public:
    PrivateNetwork()
    {
        m_previous = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_previous < 0) {
            m_error =
                QStringLiteral("cannot open the current network namespace: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            m_error = QString::fromLatin1(geteuid() == 0 ? "cannot make a network namespace: "
                                                         : "needs root to make a network namespace: ")
                      + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_entered = true;
        m_error = QString::fromStdString(bringTheLoopbackUp());
    }

    ~PrivateNetwork()
    {
        if (m_entered)
            setns(m_previous, CLONE_NEWNET);
        if (m_previous >= 0)
            close(m_previous);
    }

    PrivateNetwork(const PrivateNetwork &) = delete;
    PrivateNetwork &operator=(const PrivateNetwork &) = delete;

    bool isReady() const { return m_entered && m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    int m_previous = -1;
    bool m_entered = false;
    QString m_error;
};

} // namespace velmorant::testing
