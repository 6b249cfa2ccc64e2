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

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

    // Puts the IPv4 address on the loopback interface (/32), so that a far
    // end may listen at an address that is not this machine's as far as the
    // client can tell (one such address a network: a second replaces the
    // first). Returns why not, or nothing.
    QString addAddress(const char *ipv4) const
    {
        if (!isReady())
            return QStringLiteral("no network of its own");
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo:far", IFNAMSIZ - 1); // an address of its own beside 127.0.0.1
        auto &address = reinterpret_cast<sockaddr_in &>(request.ifr_addr);
        address.sin_family = AF_INET;
        QString error;
        if (control < 0 || inet_pton(AF_INET, ipv4, &address.sin_addr) != 1 || ioctl(control, SIOCSIFADDR, &request) != 0)
            error = QStringLiteral("cannot add %1: ").arg(QLatin1String(ipv4)) + QString::fromLocal8Bit(strerror(errno));
        auto &mask = reinterpret_cast<sockaddr_in &>(request.ifr_netmask);
        mask.sin_family = AF_INET;
        mask.sin_addr.s_addr = 0xffffffffu;
        if (error.isEmpty() && ioctl(control, SIOCSIFNETMASK, &request) != 0)
            error =
                QStringLiteral("cannot narrow %1: ").arg(QLatin1String(ipv4)) + QString::fromLocal8Bit(strerror(errno));
        if (control >= 0)
            close(control);
        return error;
    }

    bool isReady() const { return m_entered && m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    int m_previous = -1;
    bool m_entered = false;
    QString m_error;
};

} // namespace velmorant::testing
