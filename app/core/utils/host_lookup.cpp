#include "core/utils/host_lookup.h"

#include <QCoro/QCoroSignal>

#include <memory>

namespace velmorant {

QCoro::Task<QHostInfo> systemHostLookup(QString host)
{
    // QHostInfo answers on a later turn of the loop, also for literal addresses,
    // so the task is waiting before the answer comes.
    auto relay = std::make_unique<HostLookupRelay>();
    HostLookupRelay *target = relay.get();
    QHostInfo::lookupHost(host, target, [target](const QHostInfo &info) { Q_EMIT target->finished(info); });
    const QHostInfo info = co_await qCoro(target, &HostLookupRelay::finished);
    co_return info;
}

} // namespace velmorant
