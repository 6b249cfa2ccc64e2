// The system's host-name lookup as a task on the event loop.
#pragma once

#include <QCoro/QCoroTask>
#include <QHostInfo>
#include <QObject>

#include <functional>

namespace velmorant {

using HostLookup = std::function<QCoro::Task<QHostInfo>(const QString &host)>;

// Resolves through QHostInfo without blocking the loop.
QCoro::Task<QHostInfo> systemHostLookup(QString host);

// Carries one lookup's answer to the task that waits for it.
class HostLookupRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished(const QHostInfo &info);
};

} // namespace velmorant
