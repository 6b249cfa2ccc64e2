// The settings store's typed records: the selected server, group and internet
// provider, and the cached dashboard. Apart from the rest of the store, which
// sits below the records' layer.
#include "data/datastores/local/shared_store.h"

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
    cipher::AesStream cipher;
    QByteArray hex; // the stored value: hexadecimal is its own UTF-8
    std::unique_ptr<embedder::PieceWrite> storing;
    std::size_t servers = 0; // of the dashboard
    std::size_t serversWritten = 0;
    qsizetype plainBytes = 0;
    bool failed = false;
    bool whole = false;

    // Without a nonce the cipher refuses the first piece, and nothing is stored.
    State(const KeyTexts &keys, const std::optional<QByteArray> &nonce)
        : cipher(cipher::AesStream::Mode::counter, keys.key, nonce.value_or(QByteArray()))
    {
        if (nonce)
            hex = kSealedPrefix.toLatin1() + nonce->toHex();
    }

    // Room for `more` bytes of hex. Made once for the whole value at the pace
    // of the servers written so far, and as much again: growing the array
    // moves it to a larger place, which copies it and touches every page of
    // the new place in one turn (tens of milliseconds for a large dashboard).
    void makeRoom(qsizetype more)
    {
        const qsizetype needed = hex.size() + more;
        if (needed <= hex.capacity())
            return;
        const std::size_t written = std::max<std::size_t>(serversWritten, 1);
        const double perServer = static_cast<double>(plainBytes) / static_cast<double>(written);
        const auto rest =
            static_cast<qsizetype>(2 * perServer * static_cast<double>(servers - std::min(servers, written)));
        hex.reserve(needed + 2 * rest + 4096);
    }

    // Encrypts the piece where it stands and appends its hexadecimal.
    void encrypt(char *piece, qsizetype size)
    {
        if (failed || size == 0)
            return;
        if (cipher.update(QByteArrayView(piece, size), piece) != size) {
            failed = true;
            return;
        }
        plainBytes += size;
        makeRoom(2 * size);
        const qsizetype at = hex.size();
        hex.resize(at + 2 * size);
        char *out = hex.data() + at;
        static constexpr char digits[] = "0123456789abcdef";
        for (qsizetype i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(piece[i]);
            out[2 * i] = digits[byte >> 4];
            out[2 * i + 1] = digits[byte & 0xF];
        }
    }
};

SharedStore::DashboardWrite::DashboardWrite()
    : m_state(std::make_unique<State>(keyTexts(KeyPair::settings), freshNonce()))
{
}

SharedStore::DashboardWrite::~DashboardWrite() = default;

bool SharedStore::DashboardWrite::writeSome(const LoginRp &dashboard, std::size_t servers)
{
    State &s = *m_state;
    if (s.whole || s.failed)
        return true;
    if (s.serversWritten == 0)
        s.servers = serverCount(dashboard);
    const bool done = s.text.writeSome(dashboard, servers);
    s.serversWritten += std::max<std::size_t>(servers, 1);
    // Encrypted as it is written, then dropped: the plain text never grows
    // past one call's piece.
    std::string &text = s.text.text();
    s.encrypt(text.data(), static_cast<qsizetype>(text.size()));
    text.clear();
    if (done && !s.failed) {
        const int padding = cipher::kBlockSize - static_cast<int>(s.plainBytes % cipher::kBlockSize);
        QByteArray pad(padding, static_cast<char>(padding));
        s.encrypt(pad.data(), padding);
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
    if (s.failed) {
        appPrint(logSettings(), QStringLiteral("settings: no usable key for \"%1\"; nothing stored").arg(kLoginRp));
        return true;
    }
    if (!s.whole)
        return false;
    // The store keeps the text itself (moved, not copied).
    s.storing = prefs().setStringInPieces(kLoginRp, std::exchange(s.hex, QByteArray()));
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
