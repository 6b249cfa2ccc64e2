#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace velmorant::testing {

// Points the tool folder setting at the stand-ins of the macOS tools (then the
// system's /usr/bin and /bin for the harmless rest, such as bash), for this
// process and the children it starts, with a fresh state folder, and reads back
// what they were asked. PATH is left alone: the program never searches it.
class StandinTools {
public:
    StandinTools();
    ~StandinTools();
    StandinTools(const StandinTools &) = delete;
    StandinTools &operator=(const StandinTools &) = delete;

    static QString binDir();
    QString stateDir() const { return m_dir.path(); }
    QProcessEnvironment environment() const;

    void setSudoPassword(const QString &password);
    // A NOPASSWD rule: sudo asks for nothing and leaves standard input to the command.
    void setSudoAsksNothing(bool asksNothing);
    // How the account stands with sudo (tools/macos/bin/sudo): "not-in-sudoers",
    // "requiretty", "expired", or empty for an account sudo serves.
    void setSudoAnswer(const QString &answer);
    void script(const QString &tool, const QString &stdoutText, int exitCode = 0, const QString &stderrText = {});
    // What an engine stand-in does once started (see tools/engines/engine.cpp).
    void scriptEngine(const QString &engine, const QStringList &lines);
    // The engine stand-ins reach the far end a configuration names "HOST:PORT"
    // at "AT_HOST:AT_PORT" (tools/engines/far_ends.h); each call adds a line.
    void mapFarEnd(const QString &named, const QString &listensAt);

    // The networksetup stand-in's state: its services (one a line, "*" before
    // a disabled one), the DNS servers of a service and the "state host port"
    // of one of its proxies ("web", "secureweb", "socksfirewall").
    void setNetworkServices(const QStringList &services);
    void setDnsServers(const QString &service, const QStringList &servers);
    QStringList dnsServers(const QString &service) const;
    QString proxy(const QString &service, const QString &kind) const;

    // The networksetup stand-in's proxy of the service as "state host port",
    // as a run that ended without its clean-up may have left it.
    void setProxy(const QString &service, const QString &kind, const QString &stateHostPort);

    // The next `count` calls of `tool` that have `word` among their arguments
    // wait (each recorded first) until releaseCalls, or until these tools go.
    // A hold of the same tool and word asked again starts its count anew.
    void holdCalls(const QString &tool, const QString &word, int count);
    void releaseCalls();

    // The configurations an engine stand-in read, in order: "<engine>.configs"
    // for its runs, "<engine>.delay-configs" for its delay tests.
    QStringList configsRead(const QString &fileName) const;

    // Every recorded call, each as the tool's name followed by its arguments.
    std::vector<QStringList> calls() const;
    std::vector<QStringList> callsOf(const QString &tool) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousToolDir;
    QByteArray m_previousStateDir;
};

} // namespace velmorant::testing
