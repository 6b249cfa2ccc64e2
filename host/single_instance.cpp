#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QTextStream>
#include <QWidget>

#include <utility>

namespace velmorant::host {

namespace {

constexpr QByteArrayView kShow = "show\n";

} // namespace

void bringToFront(QWidget &window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_lock(QDir(m_folder).filePath(QStringLiteral("instance.lock")))
{
    // Only a holder that no longer runs loses the lock, never one that runs long.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.socket"));
}

bool SingleInstance::claim(int waitMs)
{
    QDir().mkpath(m_folder);
    if (m_lock.tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // No lock can be made here at all: better one program too many than none.
        QTextStream(stderr) << "Velmorant: the instance lock cannot be made in " << m_folder << '\n';
        return true;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(waitMs)) {
        socket.write(kShow.data(), kShow.size());
        socket.waitForBytesWritten(waitMs);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(waitMs);
    }
    QTextStream(stderr) << "Velmorant is already running: its window comes to the front\n";
    return false;
}

void SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that ended without closing it: the lock says it is gone.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        QTextStream(stderr) << "Velmorant: no instance socket: " << m_server->errorString() << '\n';
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            // One line is read, whenever it is whole (the caller may be gone by then).
            const auto answer = [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine(kShow.size() + 1) == QByteArray(kShow.data(), kShow.size()))
                    Q_EMIT activationRequested();
                client->abort();
            };
            connect(client, &QLocalSocket::readyRead, this, answer);
            connect(client, &QLocalSocket::disconnected, this, answer);
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            answer();
        }
    });
}

} // namespace velmorant::host
