/*
 * Keeps the app's settings in the preferences file, and its two secrets, the bearer token and the
 * administrator password, in the system's secret store when one answers. Plain values go through
 * get and through set or storeSoon: set waits until the change is on disk, while storeSoon starts
 * a detached task for it. Secret values are sealed with AES in counter mode under a fresh nonce
 * for each write, and values in the older form, sealed under the key pair's fixed block, are
 * rewritten as they are read. The token and the administrator password are answered from
 * process-wide copies that loadToken and loadSudoPass fill. migrates copies an older settings box
 * over once and then deletes it.
 */
#include "data/datastores/local/shared_store.h"

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/utils/cipher.h"
#include "core/utils/detached_task.h"
#include "core/utils/running_tasks.h"
#include "data/datastores/local/secret_store.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QScopeGuard>

#include <openssl/rand.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velmorant {

namespace {

// The settings table: every key the store names, with its secret flag.
const SettingKey kRemoteBaseUrl{QStringLiteral("remoteBaseUrl")};
const SettingKey kAppTheme{QStringLiteral("appTheme")};
const SettingKey kCurrentLanguage{QStringLiteral("currentLanguage")};
const SettingKey kTokenKey{QStringLiteral("tokenKey"), true};
const SettingKey kIsCurrentConfigFastest{QStringLiteral("isCurrentConfigFastestKey")};
const SettingKey kIsCurrentConfigFastestBalancer{QStringLiteral("isCurrentConfigFastestBalancerKey")};
const SettingKey kDirectDomain{QStringLiteral("directDomainKey")};
const SettingKey kDirectSelectedApp{QStringLiteral("directSelectedAppKey")};
const SettingKey kIsExpire{QStringLiteral("isExpire")};
const SettingKey kSelectedCountry{QStringLiteral("selectedCountry")};
const SettingKey kSelectedDns{QStringLiteral("selectedDnsKey")};
const SettingKey kInterfaceAdapter{QStringLiteral("interfaceAdapterKey")};
const SettingKey kSudoPass{QStringLiteral("sudoPassKey"), true};
const SettingKey kUsageTrafficUp{QStringLiteral("usageTrafficUp")};
const SettingKey kUsageTrafficDown{QStringLiteral("usageTrafficDown")};
const SettingKey kSendTrafficTime{QStringLiteral("sendTrafficTime")};
const SettingKey kProxyTrafficLastSyncTime{QStringLiteral("proxyTrafficLastSyncTime")};
const SettingKey kAppName{QStringLiteral("appNameKey")};
const SettingKey kAppDescription{QStringLiteral("appDescriptionKey")};
const SettingKey kAppColors{QStringLiteral("appColorsKey")};
const SettingKey kCacheVersion{QStringLiteral("cacheVersionKey")};
const SettingKey kVpnStartTime{QStringLiteral("vpnStartTime")};
const SettingKey kUsername{QStringLiteral("username")};
const SettingKey kPassword{QStringLiteral("password"), true};
const SettingKey kAuthData{QStringLiteral("authDataKey"), true};

} // namespace

// A linear scan of the table. A key it does not list, such as a network service name given to
// setDnsRecord, counts as secret, so printable masks it.
bool SharedStore::isSecret(const QString &key)
{
    // clang-format off
    const SettingKey *const table[] = {
        &kRemoteBaseUrl, &kAppTheme, &kCurrentLanguage, &kTokenKey, &kIntegrationPath, &kIsCurrentConfigFastest,
        &kIsCurrentConfigFastestBalancer, &kDirectDomain, &kDirectSelectedApp, &kIsExpire, &kSelectedCountry,
        &kSelectedDns, &kInterfaceAdapter, &kSudoPass, &kUsageTrafficUp, &kUsageTrafficDown, &kSendTrafficTime,
        &kProxyTrafficLastSyncTime, &kAppName, &kAppDescription, &kAppColors, &kCacheVersion, &kVpnStartTime,
        &kUsername, &kPassword, &kAuthData, &kSelectedVpnService, &kSelectedProtocol, &kInternetProviderType,
        &kLoginRp};
    // clang-format on
    for (const SettingKey *setting : table)
        if (setting->key == key)
            return setting->secret;
    return true;
}

// Masks by key, not by content: a secret key's value becomes secretPlaceholder whatever it holds.
QString SharedStore::printable(const QString &key, const QString &value)
{
    return isSecret(key) ? secretPlaceholder : value;
}

namespace {

// Booleans are kept as "1" and "0". The getters test for exactly "1", so an absent or any other
// value reads as false.
QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A real number as language-neutral text: shortest form that reads back, with
// a decimal point ("12.0", "0.1").
QString decimalText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // to_chars gives "12" for 12.0, which becomes "12.0". A value already in exponent form
    // ("1e+21") or not finite ("inf", "nan") is left as it is.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Text that does not parse as a number, including empty text, reads as 0.
double realOrZero(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// -1 marks a character that is not a hex digit.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Two digits a byte, either letter case; an odd last digit is ignored.
std::optional<QByteArray> fromHexPairs(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // The bound i + 1 < size drops an odd last digit, so "a1F" gives the one byte 0xA1. A non-hex
    // digit in any pair fails the whole text.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(text.at(i));
        const int low = hexDigit(text.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace

// Every read and write passes through here, so any use before LocalStorageProvider::init throws
// logic_error instead of touching a null store.
embedder::PreferencesService &SharedStore::prefs()
{
    if (!LocalStorageProvider::prefs)
        throw std::logic_error("the settings store is used before LocalStorageProvider::init");
    return *LocalStorageProvider::prefs;
}

// The token has a key pair of its own, and every other sealed value uses the settings pair. Sealed
// values use only the key; the IV serves the older, unsealed form in decryptValue.
SharedStore::KeyTexts SharedStore::keyTexts(KeyPair pair)
{
    const KeyProvider provider;
    if (pair == KeyPair::token)
        return {provider.ENCRYPT_KEY_TOKEN().toUtf8(), provider.ENCRYPT_KEY_IV_TOKEN().toUtf8()};
    return {provider.ENCRYPT_KEY().toUtf8(), provider.ENCRYPT_KEY_IV().toUtf8()};
}

// One block of random bytes from OpenSSL; nullopt when RAND_bytes reports failure.
std::optional<QByteArray> SharedStore::freshNonce()
{
    QByteArray nonce(cipher::kBlockSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), static_cast<int>(nonce.size())) != 1)
        return std::nullopt;
    return nonce;
}

// Without a nonce the cipher refuses the first piece, and nothing is sealed.
SharedStore::Sealer::Sealer(KeyPair pair)
{
    const std::optional<QByteArray> nonce = freshNonce();
    m_cipher = std::make_unique<cipher::AesStream>(cipher::AesStream::Mode::counter, keyTexts(pair).key,
                                                   nonce.value_or(QByteArray()));
    // The sealed text starts with kSealedPrefix and the nonce in hex, so decryptValue can find
    // both ahead of the cipher text.
    if (nonce)
        m_hex = kSealedPrefix.toLatin1() + nonce->toHex();
}

SharedStore::Sealer::~Sealer() = default;

// Grows the buffer only when the next piece would not fit, adding `spare` so that a run of small
// pieces does not reallocate each time.
void SharedStore::Sealer::reserve(qsizetype more, qsizetype spare)
{
    const qsizetype needed = m_hex.size() + more;
    if (needed > m_hex.capacity())
        m_hex.reserve(needed + spare);
}

// Encrypts the piece in place, overwriting the caller's bytes, then appends it as lowercase hex,
// two digits a byte. After one failed update, every later piece is skipped and finish returns
// nothing.
void SharedStore::Sealer::add(char *piece, qsizetype size, qsizetype spare)
{
    if (m_failed || size == 0)
        return;
    if (m_cipher->update(QByteArrayView(piece, size), piece) != size) {
        m_failed = true;
        return;
    }
    m_plainBytes += size;
    reserve(2 * size, spare);
    const qsizetype at = m_hex.size();
    m_hex.resize(at + 2 * size);
    char *out = m_hex.data() + at;
    static constexpr char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(piece[i]);
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 0xF];
    }
}

std::optional<QByteArray> SharedStore::Sealer::finish()
{
    // Padding is always added. With a block size of 16, 5 bytes of plain text get 11 bytes of
    // value 11, and 32 bytes get a whole block of sixteen 16s, so the cipher text is never empty.
    const int padding = cipher::kBlockSize - static_cast<int>(m_plainBytes % cipher::kBlockSize);
    QByteArray pad(padding, static_cast<char>(padding));
    add(pad.data(), padding);
    if (m_failed)
        return std::nullopt;
    // exchange leaves the sealer empty, so its buffer is handed out once.
    return std::exchange(m_hex, QByteArray());
}

std::optional<QString> SharedStore::encryptValue(const QString &value, KeyPair pair)
{
    // A UTF-8 copy, because add encrypts its piece in place.
    QByteArray plain = value.toUtf8();
    Sealer sealer(pair);
    sealer.add(plain.data(), plain.size());
    const std::optional<QByteArray> sealed = sealer.finish();
    return sealed ? std::optional(QString::fromLatin1(*sealed)) : std::nullopt;
}

std::optional<QString> SharedStore::decryptValue(const QString &hexText, KeyPair pair)
{
    // There are two forms. The sealed one carries its nonce as its first block; the older one,
    // without the prefix, was sealed under the pair's fixed IV.
    const bool sealed = hexText.startsWith(kSealedPrefix);
    const auto bytes = fromHexPairs(sealed ? hexText.mid(kSealedPrefix.size()) : hexText);
    // A sealed text needs the nonce and at least one more block, since padding never leaves the
    // cipher text empty.
    if (!bytes || (sealed && bytes->size() < 2 * cipher::kBlockSize))
        return std::nullopt;
    const KeyTexts keys = keyTexts(pair);
    const auto padded = sealed
                            ? cipher::aesCtr(keys.key, bytes->left(cipher::kBlockSize), bytes->mid(cipher::kBlockSize))
                            : cipher::aesCtr(keys.key, keys.iv, *bytes);
    // A failed decryption and a bad padding count both give nullopt.
    const auto plain = padded ? cipher::pkcs7Unpad(*padded) : std::nullopt;
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

std::optional<QString> SharedStore::decryptedText(const QString &key, KeyPair pair)
{
    // Absent and empty stored values both read as empty text, not as a failure.
    const QString stored = get(key, QString()).value_or(QString());
    if (stored.isEmpty())
        return QString();
    const std::optional<QString> text = decryptValue(stored, pair);
    // An earlier version's form, all values under the pair's one counter
    // block: read once, then kept under a nonce of its own.
    if (text && !stored.startsWith(kSealedPrefix))
        storeEncrypted(key, *text, pair, Write::soon);
    return text;
}

// The default is used only when the key is absent; a stored empty string is returned as it is.
std::optional<QString> SharedStore::get(const QString &key, const std::optional<QString> &defaultValue)
{
    const auto value = prefs().getString(key);
    return value ? value : defaultValue;
}

namespace {

// Whether a waiting change writes the store's file this turn: one writes for
// all, the others only look whether theirs is on disk.
bool g_fileWriter = false;

// Whether this run's failed writes are still to be told: not before the
// start has read the file, only the first, and none after a file that did not
// read at all (its notice said that nothing is kept).
bool g_writeFailureUntold = false;

// Only one waiting change writes at a time. It takes g_fileWriter and writes up to
// fileBytesPerTurn bytes each turn, while the others call writeSome(0) just to see whether their
// change is on disk. sleepFor(0) gives the event loop a turn between pieces.
QCoro::Task<bool> untilOnDisk(std::unique_ptr<embedder::PieceWrite> write)
{
    const RunningTask running(QStringLiteral("settings write"));
    bool writer = false;
    // Let go of the writing at the end, also when the loop is left meanwhile.
    const auto release = qScopeGuard([&writer] {
        if (writer)
            g_fileWriter = false;
    });
    const std::chrono::milliseconds nextTurn(0);
    while (true) {
        // When the writer finishes and lets go, the next waiter to come round takes over the role.
        if (!g_fileWriter)
            writer = g_fileWriter = true;
        if (write->writeSome(writer ? SharedStore::fileBytesPerTurn : 0))
            break;
        co_await QCoro::sleepFor(nextTurn);
    }
    // The loop only tells that the write ended; kept() tells whether the change reached the file.
    co_return write->kept();
}

} // namespace

// Only the first failed write after announceHowSettingsRead armed the flag is told. The result is
// returned unchanged.
bool SharedStore::noteWrite(bool kept)
{
    if (!kept && std::exchange(g_writeFailureUntold, false))
        Q_EMIT sharedStoreNotifier()->settingsNotSaved();
    return kept;
}

// An unreadable file disarms the failure notice, because settingsUnread already says nothing is
// kept. Any file that did not read whole is told through settingsUnread, with true only when it
// was damaged.
void SharedStore::announceHowSettingsRead()
{
    using Loaded = embedder::PreferencesService::Loaded;
    const Loaded loaded = prefs().loaded();
    g_writeFailureUntold = loaded != Loaded::unreadable;
    if (loaded != Loaded::whole)
        Q_EMIT sharedStoreNotifier()->settingsUnread(loaded == Loaded::damaged);
}

QCoro::Task<bool> SharedStore::onDisk(std::unique_ptr<embedder::PieceWrite> write)
{
    co_return noteWrite(co_await untilOnDisk(std::move(write)));
}

// Ends only when the change is on disk or has failed, and yields whether it was kept.
QCoro::Task<bool> SharedStore::set(QString key, QString value)
{
    co_return co_await onDisk(prefs().setStringQueued(key, value));
}

QCoro::Task<bool> SharedStore::remove(QString key)
{
    co_return co_await onDisk(prefs().removeQueued(key));
}

void SharedStore::landSoon(const QString &key, std::function<std::unique_ptr<embedder::PieceWrite>()> change)
{
    // The change is made as the task starts, so that a failure to make it is printed too.
    const auto landed = [](std::function<std::unique_ptr<embedder::PieceWrite>()> made) -> QCoro::Task<void> {
        // The coroutine lambda captures nothing and takes `made` by value, so its frame owns the
        // function after the temporary lambda is gone.
        co_await onDisk(made());
    };
    startDetached(logSettings(), landed(std::move(change)), QStringLiteral("store \"%1\"").arg(key));
}

// nullopt removes the key and a value sets it. Either way the change lands later, and the caller
// gets no result.
void SharedStore::storeSoon(const QString &key, const std::optional<QString> &value)
{
    landSoon(key, [key, value] { return value ? prefs().setStringQueued(key, *value) : prefs().removeQueued(key); });
}

// Takes the text by value because Sealer encrypts it in place; the sealed bytes then move into the
// write without another copy.
void SharedStore::storeSealed(const QString &key, std::string text)
{
    Sealer sealer(KeyPair::settings);
    const auto size = static_cast<qsizetype>(text.size());
    sealer.reserve(2 * (size + cipher::kBlockSize)); // the text and its padding: one place, made once
    // Example: with 16-byte blocks, a 100-byte text seals to 112 bytes, which is 224 hex digits
    // after the prefix and nonce already in the buffer.
    sealer.add(text.data(), size);
    std::optional<QByteArray> sealed = sealer.finish();
    if (!sealed) {
        appPrint(logSettings(), QStringLiteral("settings: no usable key for \"%1\"; nothing stored").arg(key));
        return;
    }
    landSoon(key, [key, value = std::move(*sealed)]() mutable { return prefs().setUtf8Queued(key, std::move(value)); });
}

// An empty value stores nothing, leaves any earlier value in place and counts as success.
// Write::now sets the value in the file at once and reports whether it was kept; Write::soon
// starts a detached write and returns true before it lands.
bool SharedStore::storeEncrypted(const QString &key, const QString &value, KeyPair pair, Write write)
{
    if (value.isEmpty())
        return true;
    const auto hex = encryptValue(value, pair);
    if (!hex) {
        appPrint(logSettings(), QStringLiteral("settings: no usable key for \"%1\"; nothing stored").arg(key));
        return false;
    }
    if (write == Write::now)
        return noteWrite(prefs().setString(key, *hex));
    storeSoon(key, *hex);
    return true;
}

void SharedStore::setEncrypted(const QString &key, const QString &value)
{
    // Always the settings key pair; the token goes through setEncryptedToken.
    storeEncrypted(key, value, KeyPair::settings, Write::soon);
}

QString SharedStore::getEncrypted(const QString &key)
{
    // A failure to decrypt is printed and then reads as empty text, the same as no value.
    const auto text = decryptedText(key, KeyPair::settings);
    if (!text)
        appPrint(logSettings(), QStringLiteral("settings: cannot decrypt \"%1\"").arg(key));
    return text.value_or(QString());
}

namespace {

// A secret kept in the system's secret store, and the copy its reader answers from.
struct SecretCopy {
    // What the getter answers, and what syncSecret brings to the secret store.
    QString copy;
    QString carried; // the administrator password taken from the old settings box, for its load
    // While set, a second syncSecret call returns at once and relies on the running loop to pick
    // up its value.
    bool syncing = false;
    bool served = false; // the token: a secret store took it at start, and the file holds none
};

// Function-local statics, made on first use and kept until exit, so a suspended syncSecret never
// outlives its state.
SecretCopy &sudoPass()
{
    static SecretCopy state;
    return state;
}

SecretCopy &token()
{
    static SecretCopy state;
    return state;
}

// Brings the copy to the secret store (an empty one removes it), one change
// at a time: the one running goes on with what was set meanwhile, so that a
// value cleared just after it was stored does not stay stored. `refused` hears
// each value the store did not take. `state` is one of the two process-wide
// copies above, so it outlives every suspension.
QCoro::Task<void> syncSecret(SecretCopy *state, QString key, std::function<void(const QString &)> refused)
{
    // A call made during a running sync returns at once, before its value is stored; the running
    // loop notices the change when it ends its pass.
    if (state->syncing)
        co_return;
    state->syncing = true;
    const auto synced = qScopeGuard([state] { state->syncing = false; });
    while (true) {
        const QString value = state->copy;
        if (value.isEmpty())
            co_await SecretStore::remove(key);
        else if (co_await SecretStore::write(key, value) != SecretStore::Outcome::done)
            refused(value);
        // Example: "a" is being written when the copy is set to "". This check sees the difference
        // and runs the loop again, which removes the entry.
        if (state->copy == value)
            break;
    }
}

} // namespace

QCoro::Task<void> SharedStore::syncToken()
{
    // Refused (the secret service went away): the settings file keeps it, as
    // where none runs.
    co_await syncSecret(&token(), kTokenKey, [](const QString &value) {
        appPrint(logSettings(), QStringLiteral("settings: the secret store refused the token; the file keeps it"));
        // Once refused, the token is served from the file again, so later reads and writes go
        // there.
        token().served = false;
        storeEncrypted(kTokenKey, value, KeyPair::token, Write::soon);
    });
}

void SharedStore::setEncryptedToken(const QString &value)
{
    // An empty token changes nothing here; clearUserIdentity is what clears it.
    if (value.isEmpty())
        return;
    // While no secret store serves it, the token is sealed into the file under its own key pair.
    if (!token().served) {
        storeEncrypted(kTokenKey, value, KeyPair::token, Write::soon);
        return;
    }
    token().copy = value;
    // The copy answers reads at once, and the store is updated in a detached task.
    startDetached(logSettings(), syncToken(), QStringLiteral("store the token"));
}

QString SharedStore::getEncryptedToken()
{
    // Until loadToken has found a secret store, every call reads and decrypts the file.
    if (token().served)
        return token().copy;
    const auto text = decryptedText(kTokenKey, KeyPair::token);
    if (!text)
        appPrint(logSettings(), QStringLiteral("settings: cannot decrypt the stored token"));
    return text.value_or(QString());
}

QCoro::Task<void> SharedStore::loadToken()
{
    SecretCopy &state = token();
    // Starts from nothing, so a store that cannot be read leaves the file in charge.
    state.served = false;
    state.copy.clear();
    const SecretStore::Reading reading = co_await SecretStore::read(kTokenKey);
    if (reading.outcome == SecretStore::Outcome::unavailable) {
        // No secret store: the file keeps it, in the current form.
        decryptedText(kTokenKey, KeyPair::token);
        co_return;
    }
    state.served = true;
    // An absent entry gives an empty copy, which is still served from the store.
    state.copy = reading.text;
    const std::optional<QString> inFile = get(kTokenKey);
    if (!inFile)
        co_return;
    // Kept in the file by an earlier version, or by a run without a secret
    // store, so newer than what the store holds: it moves there once, and
    // leaves the file.
    if (const QString fromFile = decryptValue(*inFile, KeyPair::token).value_or(QString()); !fromFile.isEmpty()) {
        state.copy = fromFile;
        co_await syncToken();
    }
    // syncToken may have been refused and put the file back in charge; the file copy is dropped
    // only while the store still serves the token.
    if (token().served)
        co_await remove(kTokenKey);
}

QString SharedStore::getRemoteBaseUrl()
{
    // The default makes the dereference always valid; empty text means no host is set.
    return *get(kRemoteBaseUrl, QString());
}

QCoro::Task<void> SharedStore::setRemoteBaseUrl(QString host)
{
    co_await set(kRemoteBaseUrl, host);
}

QString SharedStore::getTheme()
{
    return *get(kAppTheme, QStringLiteral("light"));
}

std::optional<AppColors> SharedStore::getAppColors()
{
    return getJsonRecord<AppColors>(kAppColors);
}

void SharedStore::setAppColors(const AppColors &colors)
{
    setJsonRecord(kAppColors, colors);
}

QString SharedStore::getLanguage()
{
    return *get(kCurrentLanguage, QStringLiteral("en"));
}

std::optional<QString> SharedStore::getLanguage(const QMap<QString, QString> &forceEnglishForOther)
{
    // Example: with the language "fa" and a map holding only "en", the "en" text is returned; with
    // no "en" entry either, the result is nullopt.
    const auto found = forceEnglishForOther.constFind(getLanguage());
    if (found != forceEnglishForOther.constEnd())
        return *found;
    const auto english = forceEnglishForOther.constFind(QStringLiteral("en"));
    if (english != forceEnglishForOther.constEnd())
        return *english;
    return std::nullopt;
}

QCoro::Task<void> SharedStore::setLanguage(QString languageCode)
{
    co_await set(kCurrentLanguage, languageCode);
}

QString SharedStore::getIntegrationPath()
{
    return *get(kIntegrationPath, QString());
}

void SharedStore::setIntegrationPath(const QString &engineFolder)
{
    storeSoon(kIntegrationPath, engineFolder);
}

bool SharedStore::getIsCurrentConfigFastest()
{
    return get(kIsCurrentConfigFastest) == QStringLiteral("1");
}

void SharedStore::setIsCurrentConfigFastest(bool value)
{
    storeSoon(kIsCurrentConfigFastest, flag(value));
}

bool SharedStore::getIsCurrentConfigBalancerFastest()
{
    return get(kIsCurrentConfigFastestBalancer) == QStringLiteral("1");
}

void SharedStore::setIsCurrentConfigBalancerFastest(bool value)
{
    storeSoon(kIsCurrentConfigFastestBalancer, flag(value));
}

bool SharedStore::isDirectDomain()
{
    return get(kDirectDomain) == QStringLiteral("1");
}

QCoro::Task<void> SharedStore::setDirectDomain(bool value)
{
    co_await set(kDirectDomain, flag(value));
}

bool SharedStore::isDirectSelectedApp()
{
    return get(kDirectSelectedApp) == QStringLiteral("1");
}

QCoro::Task<void> SharedStore::setDirectSelectedApp(bool value)
{
    co_await set(kDirectSelectedApp, flag(value));
}

bool SharedStore::getIsExpire()
{
    return get(kIsExpire) == QStringLiteral("1");
}

void SharedStore::setIsExpire(bool value)
{
    storeSoon(kIsExpire, flag(value));
}

QString SharedStore::getSelectedCountry()
{
    return *get(kSelectedCountry, QString());
}

QString SharedStore::getSelectedDns()
{
    return *get(kSelectedDns, QStringLiteral("0"));
}

void SharedStore::setSelectedDns(const QString &index)
{
    storeSoon(kSelectedDns, index);
}

InterfaceAdapterMode SharedStore::getInterfaceAdapter()
{
    // Only the exact text "PROXY" selects proxy mode; an absent or any other value gives TUNNEL.
    return get(kInterfaceAdapter) == QStringLiteral("PROXY") ? InterfaceAdapterMode::PROXY : InterfaceAdapterMode::TUNNEL;
}

void SharedStore::setInterfaceAdapter(InterfaceAdapterMode mode)
{
    storeSoon(kInterfaceAdapter, wireName(mode));
}

QString SharedStore::getSudoPass()
{
    // Only the in-memory copy, never the file: it stays empty until loadSudoPass has run.
    return sudoPass().copy;
}

QCoro::Task<void> SharedStore::setSudoPass(QString password)
{
    sudoPass().copy = password;
    // A refused write keeps the copy, so the password serves this run only.
    co_await syncSecret(&sudoPass(), kSudoPass, [](const QString &) {
        appPrint(logSettings(),
                 QStringLiteral("settings: no secret store; the administrator password is kept for this session only"));
    });
}

bool SharedStore::secretsSettled()
{
    // True when neither secret has a sync running, that is, when no change to the secret store is
    // still being made.
    return !sudoPass().syncing && !token().syncing;
}

QCoro::Task<void> SharedStore::loadSudoPass()
{
    // A value carried over by mig wins; without one, an entry left in the file is decrypted. The
    // file entry is removed either way.
    QString moved = std::exchange(sudoPass().carried, QString());
    // Kept by an earlier version under the bundle's fixed key: as good as clear text.
    if (const auto old = get(kSudoPass)) {
        if (moved.isEmpty())
            moved = decryptValue(*old, KeyPair::settings).value_or(QString());
        co_await remove(kSudoPass);
    }
    if (!moved.isEmpty()) {
        // Where no secret store runs it serves this session only.
        co_await setSudoPass(moved);
        co_return;
    }
    // With nothing moved, the copy comes from the secret store, and it is empty when the entry is
    // absent or the store is unavailable.
    sudoPass().copy = (co_await SecretStore::read(kSudoPass)).text;
}

double SharedStore::getUsageTrafficUp()
{
    return realOrZero(*get(kUsageTrafficUp, QStringLiteral("0")));
}

double SharedStore::getUsageTrafficDown()
{
    return realOrZero(*get(kUsageTrafficDown, QStringLiteral("0")));
}

QCoro::Task<void> SharedStore::setUsageTrafficUp(double value)
{
    co_await set(kUsageTrafficUp, decimalText(value));
}

QCoro::Task<void> SharedStore::setUsageTrafficDown(double value)
{
    co_await set(kUsageTrafficDown, decimalText(value));
}

int SharedStore::getSendTrafficTime()
{
    bool ok = false;
    // A stored text that is not an integer reads as 0 minutes.
    const int minutes = get(kSendTrafficTime, QStringLiteral("0"))->toInt(&ok);
    return ok ? minutes : 0;
}

QCoro::Task<void> SharedStore::setSendTrafficTime(int minutes)
{
    co_await set(kSendTrafficTime, QString::number(minutes));
}

std::optional<QDateTime> SharedStore::getProxyTrafficLastSyncTime()
{
    const auto text = get(kProxyTrafficLastSyncTime);
    if (!text)
        return std::nullopt;
    // The setter stores ISO 8601 with milliseconds; an absent or unparsable text gives nullopt.
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QCoro::Task<void> SharedStore::setProxyTrafficLastSyncTime(QDateTime time)
{
    co_await set(kProxyTrafficLastSyncTime, time.toString(Qt::ISODateWithMs));
}

QString SharedStore::getAppName()
{
    return *get(kAppName, QString());
}

void SharedStore::setAppName(const QString &name)
{
    storeSoon(kAppName, name);
}

QString SharedStore::getAppDescription()
{
    return *get(kAppDescription, QString());
}

void SharedStore::setAppDescription(const QString &description)
{
    storeSoon(kAppDescription, description);
}

QString SharedStore::getCacheVersion()
{
    return *get(kCacheVersion, QString());
}

QCoro::Task<void> SharedStore::setCacheVersion()
{
    co_await set(kCacheVersion, cacheVersionValue);
}

std::optional<QString> SharedStore::getVpnStartTime()
{
    return get(kVpnStartTime);
}

void SharedStore::setVpnStartTime(const QString &time)
{
    storeSoon(kVpnStartTime, time);
}

QCoro::Task<void> SharedStore::setDnsRecord(QString networkService, QString servers)
{
    // The network service name itself is the key, outside the settings table, so printable treats
    // its value as secret.
    co_await set(networkService, servers);
}

QCoro::Task<void> SharedStore::clearUserIdentity(bool keepSudoPass)
{
    // The file copies go first, then the token in the secret store, and last the administrator
    // password unless it is kept.
    for (const QString &key : {kUsername.key, kPassword.key, kTokenKey.key, kAuthData.key})
        co_await remove(key);
    // While the store serves the token, clearing the copy and syncing removes the store entry.
    if (token().served) {
        token().copy.clear();
        co_await syncToken();
    } else {
        co_await SecretStore::remove(kTokenKey); // one an earlier run kept there
    }
    if (!keepSudoPass)
        co_await setSudoPass(QString());
}

SharedStoreNotifier *sharedStoreNotifier()
{
    // Made on the first call and never deleted.
    static auto *const notifier = new SharedStoreNotifier;
    return notifier;
}

QCoro::Task<void> SharedStore::clearCache(bool withoutIdentities, bool keepSudoPass)
{
    if (!withoutIdentities)
        co_await clearUserIdentity(keepSudoPass);
    for (const QString &key : {kIsCurrentConfigFastest, kLoginRp, kSelectedCountry, kSelectedProtocol,
                               kSelectedVpnService, kAppTheme, kAppDescription})
        co_await remove(key);
    // Emitted only after every removal has been awaited.
    Q_EMIT sharedStoreNotifier()->cacheCleared();
}

QCoro::Task<void> SharedStore::clearVpnCache()
{
    for (const QString &key : {kLoginRp, kSelectedVpnService, kInternetProviderType, kSelectedProtocol})
        co_await remove(key);
}

// Copies one key from the old box into the preferences, skipping an absent or empty value. Any
// failure throws with the key named, which ends the migration in migrates.
QCoro::Task<void> SharedStore::mig(QString key, bool encrypted)
{
    const auto &box = LocalStorageProvider::appBox;
    if (!box)
        throw std::runtime_error("the old settings box is not open");
    const QString value = box->get(key).value_or(QString());
    if (value.isEmpty())
        co_return;
    if (key == kSudoPass) {
        // For loadSudoPass, which hands it to the secret store: never to the preferences.
        sudoPass().carried = value;
        co_return;
    }
    bool stored = false;
    // Write::now, so the result is known before the next key; the token uses its own key pair.
    if (encrypted)
        stored = storeEncrypted(key, value, key == kTokenKey ? KeyPair::token : KeyPair::settings, Write::now);
    else
        stored = co_await set(key, value);
    if (!stored)
        throw std::runtime_error("cannot store \"" + key.toStdString() + "\"");
}

QCoro::Task<void> SharedStore::migrates()
{
    // Keys copied from the old box, in this order; only tokenKey is sealed on the way.
    static const char *const kMigratedKeys[] = {
        "tokenKey",
        "selectedNode",
        "listCustomV2ray",
        "currentLanguage",
        "selectedVpnService",
        "selectedProtocol",
        "loginRpKey",
        "appColorsKey",
        "vpnStartTime",
        "authDataKey",
        "uuidKey",
        "selectedCountry",
        "sellerId",
        "optionalState",
        "appTheme",
        "appIsFullyRun",
        "integrationPathKey",
        "batterOptimizeKey",
        "receivedNotificationKey",
        "killSwitchKey",
        "selectedDnsKey",
        "sudoPassKey",
        "isShowedHelpKey",
        "appNameKey",
        "cacheVersionKey",
    };
    try {
        const auto &box = LocalStorageProvider::appBox;
        if (!box)
            co_return;
        // Username and password are dropped from the preferences whenever the old box is open,
        // even when it has no file.
        co_await remove(kUsername);
        co_await remove(kPassword);
        // The box is opened without making a file for it: with none there is
        // nothing to copy and nothing to delete.
        if (!QFile::exists(box->filePath()))
            co_return;
        // A key that fails throws out of the loop, and the box is then neither flushed nor
        // deleted.
        for (const char *key : kMigratedKeys) {
            const QString name = QString::fromLatin1(key);
            co_await mig(name, name == kTokenKey);
        }
        // Deleted only after every key was copied. A failure to flush or delete is printed like
        // any other failure.
        if (!box->flush() || !box->deleteFromDisk())
            throw std::runtime_error("cannot delete the old settings box");
    } catch (const std::exception &error) {
        appPrint(logSettings(), QStringLiteral("migration ended: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace velmorant
