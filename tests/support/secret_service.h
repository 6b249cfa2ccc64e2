// A secret service of the test's own, so that no test reaches the desktop's.
// The test programs start with no session bus (test_main.cpp); this puts a
// private one in its place for the rest of the process and, when asked, runs
// gnome-keyring-daemon on it over a throw-away keyring, unlocked, for the life
// of the object.
//
// One bus per process, never ended before the process: the secret service's
// client library keeps its connection to the first bus it reached, and a
// connection to a bus that goes away ends the process. The bus is not this
// process's child (tests wait for their children to end); a shell beside it
// ends it once this process is gone.
#pragma once

#include "support/leftover_processes.h"
#include "support/spin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>

#include <memory>

namespace velmorant::testing {

class PrivateSecretService {
public:
    enum class Keyring { none, running };

    explicit PrivateSecretService(Keyring keyring)
    {
        const QString address = bus();
        if (address.isEmpty()) {
            // No private bus: the programs' own dead address stays, and with it no secret service.
            m_skipReason = QStringLiteral("dbus-daemon did not start a private session bus");
            return;
        }
        if (keyring == Keyring::none)
            return;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty()) {
            m_skipReason = QStringLiteral("gnome-keyring-daemon is not installed (scripts/install-deps.sh): "
                                          "no secret service to store into");
            return;
        }
        if (!QLibrary(QStringLiteral("secret-1"), 0).load()) {
            m_skipReason = QStringLiteral("libsecret is not installed: QtKeychain cannot reach a secret service");
            return;
        }
        startKeyring(daemon);
    }

    ~PrivateSecretService()
    {
        if (!m_keyring)
            return;
        m_keyring->terminate();
        m_keyring->waitForFinished(10000);
        // The name gone from the bus, the client library's session with that
        // daemon is dropped, so the next keyring starts from a clean client.
        spinUntil([this] { return !registered(); });
        if (void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD)) {
            if (auto disconnect = reinterpret_cast<void (*)()>(dlsym(library, "secret_service_disconnect")))
                disconnect();
            dlclose(library);
        }
    }

    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    // Why the service asked for cannot be had here; empty when it runs.
    QString skipReason() const { return m_skipReason; }

private:
    static QDBusConnection probe()
    {
        return QDBusConnection::connectToBus(bus(), QStringLiteral("velmorant-secret-service-probe"));
    }

    bool registered() const
    {
        const QDBusConnection connection = probe();
        return connection.isConnected()
               && connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

    // The keyring that the client library writes to by default is there and open.
    bool defaultCollectionReady() const
    {
        if (!registered())
            return false;
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), probe());
        const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        return alias.isValid() && alias.value().path() != QLatin1String("/");
    }

    void startKeyring(const QString &daemon)
    {
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_keyring = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        m_keyring->setProcessEnvironment(environment);
        // Ends with this process, even one that dies without its destructors.
        m_keyring->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring->setStandardOutputFile(QProcess::nullDevice());
        // The login keyring is made with the password read from standard input, and left open.
        m_keyring->start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                  QStringLiteral("--components=secrets")});
        if (!m_keyring->waitForStarted(10000)) {
            m_skipReason = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring->errorString();
            m_keyring.reset();
            return;
        }
        m_keyring->write("keyring password of a test");
        m_keyring->closeWriteChannel();
        if (!spinUntil([this] { return defaultCollectionReady() || m_keyring->state() == QProcess::NotRunning; })
            || m_keyring->state() == QProcess::NotRunning)
            m_skipReason = QStringLiteral("gnome-keyring-daemon did not offer an open keyring on the private bus");
    }

    // The private bus's address, set as this process's session bus; empty when
    // none could be started.
    static QString bus()
    {
        static const QString address = startBus();
        return address;
    }

    static QString startBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        static QTemporaryDir folder;
        if (daemon.isEmpty() || !folder.isValid())
            return {};
        // No service folders: nothing on this bus is started on demand.
        QFile config(folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return {};
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(folder.path())
                .toUtf8());
        config.close();
        const QString addressFile = folder.filePath(QStringLiteral("address"));
        // The shell waits for this process to end (tail --pid), then ends the bus.
        const QString script =
            QStringLiteral("\"$1\" --config-file=\"$2\" --nofork --print-address=1 >\"$3\" & bus=$!\n"
                           "tail --pid=\"$4\" -f /dev/null\nkill $bus\n");
        qint64 shell = 0;
        if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), script, QStringLiteral("sh"), daemon, config.fileName(),
                                      addressFile, QString::number(QCoreApplication::applicationPid())},
                                     QString(), &shell))
            return {};
        keepForTheRun(static_cast<pid_t>(shell));
        QString address;
        spinUntil([&] {
            QFile file(addressFile);
            if (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n')) {
                file.seek(0);
                address = QString::fromUtf8(file.readAll().trimmed());
            }
            return !address.isEmpty();
        });
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        return address;
    }

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_keyring;
    QString m_skipReason;
};

} // namespace velmorant::testing
