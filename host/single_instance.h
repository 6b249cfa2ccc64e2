// One program at a time per user: a second start hands over to the running one.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace velmorant::host {

// Shows the window, restored when minimised, above the others and with the focus.
void bringToFront(QWidget &window);

// The first start holds a lock file in its data folder and listens on a local
// socket beside it; a later start finds the lock taken, asks the holder over
// the socket to bring its window to the front and ends, before anything of the
// library runs (its start-up clean-up would end the first program's engine).
// A lock left by a program that no longer runs is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this program is the one that runs: the lock is taken and the
    // socket listens. False when another program holds it; the holder has then
    // been asked to show itself (as far as it could be reached within
    // `waitMs`), and this program should end.
    bool claim(int waitMs = 3000);

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    // Another start asked the running program to come to the front.
    void activationRequested();

private:
    void listen();

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace velmorant::host
