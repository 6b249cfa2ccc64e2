/*
 * Turns what a crashed run left changed into text. message() picks one of three translated
 * strings, depending on which lists are non-empty, and shows the addresses in the language's
 * digits. terminalLine() builds the English line, and tellTerminal() prints it when it is not
 * empty.
 */
#include "core/utils/cmd/network_leftovers.h"

#include "core/localization/localization.h"

#include <QTextStream>

namespace velmorant {

namespace {

// Addresses read left to right inside right-to-left text, in the language's digits.
QString shownAddresses(const QStringList &addresses)
{
    QStringList shown;
    for (const QString &address : addresses)
        shown << QChar(0x2066) + Localization::digits(address) + QChar(0x2069);
    return shown.join(QStringLiteral(", "));
}

} // namespace

QString NetworkLeftovers::message() const
{
    // Both lists are tested first so the combined text is chosen over either single one.
    if (!proxies.isEmpty() && !dnsServers.isEmpty())
        return Localization::tr(QStringLiteral("networkLeftProxyAndDns"),
                                {shownAddresses(proxies), shownAddresses(dnsServers)});
    if (!proxies.isEmpty())
        return Localization::tr(QStringLiteral("networkLeftProxy"), {shownAddresses(proxies)});
    if (!dnsServers.isEmpty())
        return Localization::tr(QStringLiteral("networkLeftDns"), {shownAddresses(dnsServers)});
    return {};
}

QString NetworkLeftovers::terminalLine() const
{
    QStringList changed;
    if (!proxies.isEmpty())
        changed << QStringLiteral("the system proxy still points at ") + proxies.join(QStringLiteral(", "));
    if (!dnsServers.isEmpty())
        changed << (proxies.isEmpty() ? QStringLiteral("the DNS still points at ") : QStringLiteral("the DNS at "))
                       + dnsServers.join(QStringLiteral(", "));
    if (changed.isEmpty())
        return {};
    // %2 appears twice and both take the same word, "it" for one list and "them" for both.
    return QStringLiteral("Velmorant: %1, as the last connection left %2; the next start puts %2 back")
        .arg(changed.join(QStringLiteral(" and ")),
             proxies.isEmpty() || dnsServers.isEmpty() ? QStringLiteral("it") : QStringLiteral("them"));
}

void NetworkLeftovers::tellTerminal() const
{
    const QString line = terminalLine();
    if (!line.isEmpty())
        QTextStream(stderr) << line << '\n';
}

} // namespace velmorant
