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

struct SharedStore::DashboardWrite::State {
    DashboardTextWriter text;
    std::size_t encrypted = 0; // bytes of the text encrypted so far
    cipher::AesCtrStream cipher;
    QByteArray hex; // the stored value: hexadecimal is its own UTF-8
    std::unique_ptr<embedder::PieceWrite> storing;
    bool failed = false;
    bool whole = false;

    explicit State(const KeyTexts &keys) : cipher(keys.key, keys.iv) {}
    void encrypt(QByteArrayView piece)
    {
        const auto out = cipher.update(piece);
        if (!out) {
            failed = true;
            return;
        }
        hex += out->toHex();
    }
};

SharedStore::DashboardWrite::DashboardWrite() : m_state(std::make_unique<State>(keyTexts(KeyPair::settings))) {}

SharedStore::DashboardWrite::~DashboardWrite() = default;

bool SharedStore::DashboardWrite::writeSome(const LoginRp &dashboard, std::size_t servers)
{
    State &s = *m_state;
    if (s.whole || s.failed)
        return true;
    const bool done = s.text.writeSome(dashboard, servers);
    std::string &text = s.text.text();
    s.encrypt(QByteArrayView(text).sliced(static_cast<qsizetype>(s.encrypted)));
    s.encrypted = text.size();
    if (done && !s.failed) {
        const int padding = cipher::kBlockSize - static_cast<int>(text.size() % cipher::kBlockSize);
        s.encrypt(QByteArray(padding, static_cast<char>(padding)));
        s.whole = true;
        text = std::string(); // the plain text is not kept longer than needed
    }
    return done;
}

bool SharedStore::DashboardWrite::storeSome(qint64 bytes)
{
    State &s = *m_state;
    if (s.storing)
        return s.storing->writeSome(bytes);
    if (s.failed) {
        appPrint(logSettings(), QStringLiteral("settings: no usable key for \"%1\"; nothing stored").arg(kLoginRp));
        return true;
    }
    if (!s.whole)
        return false;
    // The store keeps the text itself (moved, not copied).
    s.storing = prefs().setStringInPieces(kLoginRp, std::exchange(s.hex, QByteArray()));
    return s.storing->writeSome(bytes);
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
