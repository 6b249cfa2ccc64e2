#include "termination_requests.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmorant::host {

namespace {

// The writing end for the handler; -1 while no instance holds the signals.
volatile std::sig_atomic_t writeEnd = -1;
// The requests the handler has seen since the signals were taken.
volatile std::sig_atomic_t received = 0;

extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    // The third ends the process at once, also while the event loop is held
    // by the end the second asked for: the signal's own action, delivered as
    // soon as this handler returns.
    if (received < 3)
        received = received + 1;
    if (received >= 3) {
        struct sigaction own {};
        own.sa_handler = SIG_DFL;
        sigemptyset(&own.sa_mask);
        ::sigaction(signal, &own, nullptr);
        ::raise(signal);
    }
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: requests already waiting say enough.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(writeEnd), &number, 1);
    errno = savedErrno;
}

void quitApplication(int)
{
    QCoreApplication::quit();
}

} // namespace

void TerminationRequests::takeSignalsOwnAction(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

TerminationRequests::TerminationRequests(Action quit, Action endNow, QObject *parent)
    : QObject(parent), m_quit(quit ? std::move(quit) : Action(quitApplication)),
      m_endNow(endNow ? std::move(endNow) : Action(takeSignalsOwnAction))
{
}

TerminationRequests::~TerminationRequests()
{
    restore();
}

bool TerminationRequests::install()
{
    if (m_installed || writeEnd != -1)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0)
        return false;
    writeEnd = m_sockets[0];
    received = 0;
    m_installed = true;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &m_previous[i]) != 0) {
            restore();
            return false;
        }
        m_taken = i + 1;
    }
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationRequests::readRequests);
    return true;
}

void TerminationRequests::readRequests()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(m_sockets[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            const int signal = numbers[i];
            if (!m_quitAsked) {
                m_quitAsked = true;
                QTextStream(stderr) << "Velmorant: " << ::strsignal(signal) << "; ending after the connection stops\n";
                m_quit(signal);
            } else {
                QTextStream(stderr) << "Velmorant: " << ::strsignal(signal)
                                    << " again; ending now, once the network is put back\n";
                m_endNow(signal);
            }
        }
    }
}

void TerminationRequests::restore()
{
    if (!m_installed)
        return;
    // The earlier handlers first: no signal may find a closed socket.
    for (std::size_t i = 0; i < m_taken; ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    m_taken = 0;
    writeEnd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
    m_sockets[0] = m_sockets[1] = -1;
    m_installed = false;
}

} // namespace velmorant::host
