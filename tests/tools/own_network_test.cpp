// A test program's engines run in a network of the program's own: a client
// on the machine that holds the client's fixed local ports stops none of them.
#include "support/network_namespace.h"
#include "support/own_network.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using velmorant::testing::kWait;

namespace {

// What a running client or trial holds: each fixed port on the loopback and
// the wildcard address, TCP listening and UDP. SO_REUSEPORT lets one holder
// take both addresses; a bind without it, as the client's check makes, fails.
class HeldPorts {
public:
    HeldPorts()
    {
        for (const int port : velmorant::testing::kClientsFixedPorts)
            for (const in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)})
                for (const int type : {SOCK_STREAM, SOCK_DGRAM})
                    hold(type, address, port);
    }

    ~HeldPorts()
    {
        for (const int socket : m_sockets)
            close(socket);
    }

    HeldPorts(const HeldPorts &) = delete;
    HeldPorts &operator=(const HeldPorts &) = delete;

    std::string error() const { return m_error; }

private:
    void hold(int type, in_addr_t address, int port)
    {
        const int held = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = address;
        if (held < 0 || setsockopt(held, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
            || bind(held, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0
            || (type == SOCK_STREAM && listen(held, 4) != 0))
            m_error += "cannot hold port " + std::to_string(port) + "; ";
        if (held >= 0)
            m_sockets.push_back(held);
    }

    std::vector<int> m_sockets;
    std::string m_error;
};

} // namespace

// A network of the test's own stands for the machine's: with the ports held
// there, the engine tests of a test program started there still connect.
TEST(OwnNetwork, EnginesStartWhileTheMachinesFixedPortsAreHeld)
{
    const velmorant::testing::PrivateNetwork machine;
    if (!machine.isReady())
        GTEST_SKIP() << "no network namespace to stand for the machine's: " << machine.error().toStdString();
    const HeldPorts held;
    ASSERT_EQ(held.error(), "");

    QProcess tests;
    tests.setProcessChannelMode(QProcess::MergedChannels);
    const QString test = QStringLiteral("ConnectionController.ConnectsAndDisconnectsEachSingBoxFamilyInBothModes");
    tests.start(QStringLiteral(VELMORANT_BUILD_DIR "/bin/app_tests"), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(tests.waitForFinished(kWait));
    const QString output = QString::fromUtf8(tests.readAll());
    EXPECT_EQ(tests.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + test)) << output.toStdString();
}
