// What a connection of an earlier run left changed on the system (a crash, a
// kill) and the start-up repair has not put back yet.
#pragma once

#include <QString>
#include <QStringList>

namespace velmorant {

struct NetworkLeftovers {
    // Where a service's SOCKS proxy still points ("127.0.0.1:10808"), once each.
    QStringList proxies;
    // The resolver a service's DNS still is, set by this program, once each.
    QStringList dnsServers;

    bool any() const { return !proxies.isEmpty() || !dnsServers.isEmpty(); }
    // For the user, in the interface's language: what stays changed and that
    // the next start puts it back. Empty when nothing does.
    QString message() const;
    // The same on one line, in English, for the terminal. Empty when nothing stays changed.
    QString terminalLine() const;
    // Writes the terminal line to standard error, when there is one.
    void tellTerminal() const;
};

} // namespace velmorant
