// The settings store's typed records: the selected server, group and internet
// provider, and the cached dashboard. Apart from the rest of the store, which
// sits below the records' layer.
#include "data/datastores/local/shared_store.h"

#include "core/plugin_port/start_size.h"
#include "core/utils/cipher.h"
#include "data/models/rp/login_rp/dashboard_text.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <velmorant/embedder/services.h>

#include <limits>
#include <utility>

namespace velmorant {

std::optional<VpnService> SharedStore::getSelectedVpnService()
{
    return getEncryptedRecord<VpnService>(kSelectedVpnService);
}

void SharedStore::setSelectedVpnService(const VpnService &service)
{
    // No start builds a record beyond the start's bound, and writing it would
    // hold the window as long (seconds at the dashboard's bounds), its reading
    // the next start too. It stays chosen for this run; no earlier choice is
    // kept in its place.
    if (!StartSize::storable(service)) {
        appPrint(logSettings(), QStringLiteral("settings: the chosen server's record is beyond what a start builds; "
                                               "no chosen server is kept"));
        storeSoon(kSelectedVpnService, std::nullopt);
        return;
    }
    setEncryptedRecord(kSelectedVpnService, service);
}

std::optional<Protocols> SharedStore::getSelectedProtocol()
{
    return getEncryptedRecord<Protocols>(kSelectedProtocol);
}

void SharedStore::setSelectedProtocol(const Protocols &protocol)
{
    setEncryptedRecord(kSelectedProtocol, protocol);
}

std::optional<ISP> SharedStore::getInternetProviderType()
{
    return getEncryptedRecord<ISP>(kInternetProviderType);
}

void SharedStore::setInternetProviderType(const ISP &isp)
{
    setEncryptedRecord(kInternetProviderType, isp);
}

std::optional<LoginRp> SharedStore::getDashboard()
{
    return getEncryptedRecord<LoginRp>(kLoginRp);
}

void SharedStore::setDashboard(const LoginRp &dashboard)
{
    DashboardWrite write;
    write.writeSome(dashboard, std::numeric_limits<std::size_t>::max());
    write.store();
}

namespace {

std::size_t serverCount(const LoginRp &dashboard)
{
    std::size_t count = 0;
    if (dashboard.data && dashboard.data->services)
        for (const Protocols &group : *dashboard.data->services)
            if (group.countries)
                for (const CountryServices &country : *group.countries)
                    count += country.servers ? country.servers->size() : 0;
    return count;
}

} // namespace

struct SharedStore::DashboardWrite::State {
    DashboardTextWriter text; // holds only what the last call wrote
    Sealer sealer{KeyPair::settings};
    std::optional<QByteArray> sealed; // the stored value once whole: hexadecimal is its own UTF-8
    std::unique_ptr<embedder::PieceWrite> storing;
    std::size_t servers = 0; // of the dashboard
    std::size_t serversWritten = 0;
    bool whole = false;

    // Seals the piece where it stands. Room is made once for the whole value,
    // at the pace of the servers written so far, and as much again.
    void seal(char *piece, qsizetype size)
    {
        const std::size_t written = std::max<std::size_t>(serversWritten, 1);
        const double perServer = static_cast<double>(sealer.plainBytes() + size) / static_cast<double>(written);
        const auto rest =
            static_cast<qsizetype>(2 * perServer * static_cast<double>(servers - std::min(servers, written)));
        sealer.add(piece, size, 2 * rest + 4096);
    }
};

SharedStore::DashboardWrite::DashboardWrite() : m_state(std::make_unique<State>()) {}

SharedStore::DashboardWrite::~DashboardWrite() = default;

bool SharedStore::DashboardWrite::writeSome(const LoginRp &dashboard, std::size_t servers)
{
    State &s = *m_state;
    if (s.whole)
        return true;
    if (s.sealer.failed()) { // nothing to seal it with: nothing more to write
        s.whole = true;
        return true;
    }
    if (s.serversWritten == 0)
        s.servers = serverCount(dashboard);
    const bool done = s.text.writeSome(dashboard, servers);
    s.serversWritten += std::max<std::size_t>(servers, 1);
    // Sealed as it is written, then dropped: the plain text never grows
    // past one call's piece.
    std::string &text = s.text.text();
    s.seal(text.data(), static_cast<qsizetype>(text.size()));
    text.clear();
    if (done) {
        s.sealed = s.sealer.finish();
        s.whole = true;
        text = std::string(); // the piece's room too
    }
    return done;
}

bool SharedStore::DashboardWrite::storeSome(qint64 bytes)
{
    State &s = *m_state;
    if (s.storing) {
        if (!s.storing->writeSome(bytes))
            return false;
        noteWrite(s.storing->kept());
        return true;
    }
    if (!s.whole)
        return false;
    if (!s.sealed) {
        appPrint(logSettings(), QStringLiteral("settings: no usable key for \"%1\"; nothing stored").arg(kLoginRp));
        return true;
    }
    // The store keeps the text itself (moved, not copied).
    s.storing = prefs().setStringInPieces(kLoginRp, *std::exchange(s.sealed, QByteArray()));
    return storeSome(bytes);
}

bool SharedStore::DashboardWrite::kept() const
{
    return m_state->storing && m_state->storing->kept();
}

bool SharedStore::DashboardWrite::store()
{
    return storeSome(std::numeric_limits<qint64>::max()) && kept();
}

} // namespace velmorant
