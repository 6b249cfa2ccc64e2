// What the engines and the system tools print, read by the program: the
// engines' state lines, the statistics query's JSON, the delay line and
// netstat's routing table. None of them may throw; each answer stays in its
// documented range.
#include "fuzz_support.h"

#include "core/plugin_port/core_ping.h"
#include "core/plugin_port/openconnect/commands_oc_linux.h"
#include "core/utils/cmd/engine_output.h"
#include "logic/traffic_sender.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace velmorant;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!fuzz::ownErrorsOnly([&] {
            (void)singBoxOutput(text);
            (void)xrayOutput(text);
            (void)mieruOutput(text);
            (void)naiveOutput(text);
        }))
        fuzz::finding("a state-line reader threw", "");

    std::optional<int> delay;
    if (!fuzz::ownErrorsOnly([&] { delay = CorePing::delayOf(text); }))
        fuzz::finding("the delay reader threw", "");
    // A negative delay passes as the engine printed it; none above the slowest.
    if (delay && *delay > 5000)
        fuzz::finding("delay out of range", std::to_string(*delay));

    for (const char *counter : {"outbound>>>proxy>>>traffic>>>uplink", "outbound>>>proxy>>>traffic>>>downlink"})
        if (!fuzz::ownErrorsOnly([&] { (void)TrafficSender::extractStatValue(text, QString::fromLatin1(counter)); }))
            fuzz::finding("the statistics reader threw", "");

    QStringList gateways;
    if (!fuzz::ownErrorsOnly([&] { gateways = CommandsOCLinux::defaultGateways(text); }))
        fuzz::finding("the routing-table reader threw", "");
    // Each one goes to `route` as an argument: nothing but a dotted IPv4 address.
    for (const QString &gateway : gateways) {
        const bool digitsAndDots = std::all_of(gateway.begin(), gateway.end(), [](QChar c) {
            return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        });
        if (!digitsAndDots || QHostAddress(gateway).protocol() != QAbstractSocket::IPv4Protocol)
            fuzz::finding("a gateway that is no dotted IPv4 address", gateway.toStdString());
    }
    return 0;
}
