/*
 * Tests SharedStore, a static settings store, over the SettingsStoreTest fixture, whose fake
 * preferences record each value in prefs->values and each change in prefs->operations; open() must
 * run before any read. Readers are held to the exact text writers leave, and encrypted values to
 * their sealed prefix, a fresh nonce per write, and a key pair for the token apart from the one
 * for settings. The clearing routines are checked by the ordered removals they log. Two more
 * fixtures run the store over a real preferences file: one written 64 kB a turn so writes span
 * event-loop turns, and one that records the error toasts shown for damaged, unreadable or
 * unwritable files.
 */
#include "support/controller_state.h"
#include "support/presented.h"
#include "support/settings_store_fixture.h"

#include "core/config/model/domain_rule.h"
#include "core/localization/localization.h"
#include "core/utils/cipher.h"
#include "core/utils/user_notices.h"
#include "core/utils/desktop_utils.h"
#include "logic/main_controller.h"
#include "services/preferences_plugin.h"
#include "support/files.h"
#include "support/spin.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::SettingsStoreTest;

using SharedStoreTest = SettingsStoreTest;

// With an empty store every typed getter gives its default: an enum, a fixed string, false, zero
// or nullopt.
TEST_F(SharedStoreTest, DefaultsWithNothingStored)
{
    open();
    // open() may log operations of its own, so the log is emptied here and the last check sees
    // only what the getters below do.
    prefs->operations.clear();
    EXPECT_EQ(SharedStore::getInterfaceAdapter(), InterfaceAdapterMode::TUNNEL);
    // The DNS choice defaults to the text "0", not to an empty string.
    EXPECT_EQ(SharedStore::getSelectedDns(), QStringLiteral("0"));
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("en"));
    EXPECT_EQ(SharedStore::getTheme(), QStringLiteral("light"));
    EXPECT_FALSE(SharedStore::isDirectDomain());
    EXPECT_FALSE(SharedStore::isDirectSelectedApp());
    EXPECT_FALSE(SharedStore::getIsExpire());
    EXPECT_FALSE(SharedStore::getIsCurrentConfigFastest());
    EXPECT_FALSE(SharedStore::getIsCurrentConfigBalancerFastest());
    EXPECT_EQ(SharedStore::getEncryptedToken(), QString());
    EXPECT_EQ(SharedStore::getSudoPass(), QString());
    // Absent times read as nullopt, not as some default moment.
    EXPECT_EQ(SharedStore::getVpnStartTime(), std::nullopt);
    EXPECT_EQ(SharedStore::getProxyTrafficLastSyncTime(), std::nullopt);
    EXPECT_EQ(SharedStore::getUsageTrafficUp(), 0.0);
    EXPECT_EQ(SharedStore::getUsageTrafficDown(), 0.0);
    EXPECT_EQ(SharedStore::getSendTrafficTime(), 0);
    for (const QString &text :
         {SharedStore::getRemoteBaseUrl(), SharedStore::getAppName(), SharedStore::getAppDescription(),
          SharedStore::getCacheVersion(), SharedStore::getIntegrationPath(), SharedStore::getSelectedCountry()})
        EXPECT_EQ(text, QString());
    // The untyped get gives nullopt for an absent key, where the typed getters above give a
    // default.
    EXPECT_EQ(SharedStore::get(QStringLiteral("receivedNotificationKey")), std::nullopt);
    // A record never stored is no failure to read: nothing is printed for it.
    ::testing::internal::CaptureStdout();
    // An absent key gives nullopt from both the encrypted and the plain JSON record readers, and
    // the captured output shows neither reports it as a failed read.
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("loginRpKey")), std::nullopt);
    EXPECT_EQ(SharedStore::getJsonRecord<DomainRule>(QStringLiteral("appColorsKey")), std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("cannot read"), std::string::npos) << printed;
    EXPECT_TRUE(prefs->operations.isEmpty()) << "reading writes nothing";
}

// Readers accept only the exact text a writer would store; any other text falls back to the
// default.
TEST_F(SharedStoreTest, ReadersTakeOnlyTheExactStoredForms)
{
    open();
    const struct {
        const char *adapter;
        InterfaceAdapterMode mode;
    } adapters[] = {{"PROXY", InterfaceAdapterMode::PROXY},
                    {"TUNNEL", InterfaceAdapterMode::TUNNEL},
                    {"tunnel", InterfaceAdapterMode::TUNNEL},
                    {"proxy", InterfaceAdapterMode::TUNNEL},
                    {"", InterfaceAdapterMode::TUNNEL}};
    // Only upper-case "PROXY" maps to PROXY. "proxy" and "" fall back to TUNNEL, so "tunnel"
    // giving TUNNEL shows only the default, not a case-blind match.
    for (const auto &c : adapters) {
        prefs->values[QStringLiteral("interfaceAdapterKey")] = QString::fromLatin1(c.adapter);
        EXPECT_EQ(SharedStore::getInterfaceAdapter(), c.mode) << c.adapter;
    }
    // A flag is true only for the exact text "1": "true", " 1" with its leading space, and "0" all
    // read as false.
    const std::pair<const char *, bool> flags[] = {{"1", true}, {"true", false}, {" 1", false}, {"0", false}};
    for (const auto &[text, value] : flags) {
        // The three flag keys share one parse, so each text is written to all three before they
        // are read.
        for (const char *key : {"isExpire", "directDomainKey", "directSelectedAppKey"})
            prefs->values[QString::fromLatin1(key)] = QString::fromLatin1(text);
        EXPECT_EQ(SharedStore::getIsExpire(), value) << text;
        EXPECT_EQ(SharedStore::isDirectDomain(), value) << text;
        EXPECT_EQ(SharedStore::isDirectSelectedApp(), value) << text;
    }
    // Text that does not parse as a time gives nullopt, not the current time or a zero date.
    prefs->values[QStringLiteral("proxyTrafficLastSyncTime")] = QStringLiteral("yesterday");
    EXPECT_EQ(SharedStore::getProxyTrafficLastSyncTime(), std::nullopt);
    // Doubles parse from decimal text, so "1536.5" reads back as 1536.5.
    prefs->values[QStringLiteral("usageTrafficUp")] = QStringLiteral("1536.5");
    EXPECT_EQ(SharedStore::getUsageTrafficUp(), 1536.5);
}

TEST_F(SharedStoreTest, WritersStoreTheDocumentedEncodings)
{
    open();
    SharedStore::setIsExpire(true);
    SharedStore::setIsCurrentConfigFastest(true);
    SharedStore::setIsCurrentConfigBalancerFastest(false);
    // Some setters return a task and are run to their end with runTask; the others are called and
    // not awaited.
    runTask(SharedStore::setDirectDomain(true));
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    runTask(SharedStore::setUsageTrafficUp(12.0));
    runTask(SharedStore::setUsageTrafficDown(0.1));
    runTask(SharedStore::setSendTrafficTime(60));
    // The time carries milliseconds, so reading it back equal below shows they are stored, not
    // dropped.
    const QDateTime synced(QDate(2024, 3, 20), QTime(9, 5, 7, 250));
    runTask(SharedStore::setProxyTrafficLastSyncTime(synced));
    SharedStore::setIntegrationPath(QStringLiteral("/Users/me/Applications/velmorant"));
    runTask(SharedStore::setCacheVersion());
    // setDnsRecord stores under the adapter name itself as the key, keeping the newline between
    // the two addresses.
    runTask(SharedStore::setDnsRecord(QStringLiteral("USB 10/100/1000 LAN"), QStringLiteral("1.1.1.1\n8.8.8.8")));

    // Flags are "1"/"0", the adapter is its upper-case name, a whole double keeps one decimal
    // (12.0 becomes "12.0") and the time is ISO text with milliseconds.
    const std::pair<const char *, const char *> expected[] = {
        {"isExpire", "1"},
        {"isCurrentConfigFastestKey", "1"},
        {"isCurrentConfigFastestBalancerKey", "0"},
        {"directDomainKey", "1"},
        {"interfaceAdapterKey", "PROXY"},
        {"usageTrafficUp", "12.0"},
        {"usageTrafficDown", "0.1"},
        {"sendTrafficTime", "60"},
        {"proxyTrafficLastSyncTime", "2024-03-20T09:05:07.250"},
        {"integrationPathKey", "/Users/me/Applications/velmorant"},
        {"cacheVersionKey", "2.4.0"},
        {"USB 10/100/1000 LAN", "1.1.1.1\n8.8.8.8"},
    };
    // stored() gives the raw text the fake holds for a key, so each check sees the exact encoding.
    for (const auto &[key, text] : expected)
        EXPECT_EQ(stored(QString::fromLatin1(key)), QString::fromLatin1(text)) << key;
    EXPECT_EQ(SharedStore::getProxyTrafficLastSyncTime(), synced);
    EXPECT_EQ(SharedStore::getUsageTrafficDown(), 0.1);
    EXPECT_EQ(SharedStore::getInterfaceAdapter(), InterfaceAdapterMode::PROXY);
    // The "1"/"0" flags read back typed.
    EXPECT_TRUE(SharedStore::getIsCurrentConfigFastest());
    EXPECT_FALSE(SharedStore::getIsCurrentConfigBalancerFastest());
}

// getLanguage with a map returns the entry for the stored language code, then the "en" entry, else
// nullopt. Stored "tr" is not in the map, so "Germany" under "en" comes back; stored "fa" finds
// its own entry; a map holding only "tr" has neither "fa" nor "en" and gives nullopt.
TEST_F(SharedStoreTest, LanguageWithATranslationMap)
{
    open();
    const QMap<QString, QString> names{{QStringLiteral("en"), QStringLiteral("Germany")},
                                       {QStringLiteral("fa"), QStringLiteral("آلمان")}};
    runTask(SharedStore::setLanguage(QStringLiteral("tr")));
    EXPECT_EQ(SharedStore::getLanguage(names), QStringLiteral("Germany"));
    runTask(SharedStore::setLanguage(QStringLiteral("fa")));
    EXPECT_EQ(SharedStore::getLanguage(names), QStringLiteral("آلمان"));
    EXPECT_EQ(SharedStore::getLanguage({{QStringLiteral("tr"), QStringLiteral("Almanya")}}), std::nullopt);
}

// A sealed value is kSealedPrefix followed by hex of a 16-byte nonce and the padded ciphertext,
// and every write draws a new nonce.
TEST_F(SharedStoreTest, EncryptedValuesRoundTripUnderANonceOfTheirOwn)
{
    open();
    SharedStore::setEncrypted(QStringLiteral("k"), QStringLiteral("hello"));
    const QString first = stored(QStringLiteral("k"));
    EXPECT_TRUE(first.startsWith(SharedStore::kSealedPrefix));
    // Two hex digits per byte over 16 nonce bytes and one 16-byte block, since "hello" is 5 bytes
    // and pads up to 16.
    EXPECT_EQ(first.size(), SharedStore::kSealedPrefix.size() + 2 * (16 + 16)) << "the nonce, one padded block";
    EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k")), QStringLiteral("hello"));
    SharedStore::setEncrypted(QStringLiteral("k"), QStringLiteral("hello"));
    EXPECT_NE(stored(QStringLiteral("k")), first) << "the same text stored again looks different";

    // Sixteen bytes grow by a whole block of padding.
    SharedStore::setEncrypted(QStringLiteral("k16"), QStringLiteral("0123456789abcdef"));
    // Padding adds at least one byte, so 16 bytes of text take two blocks: 2 * (16 + 32) hex
    // digits after the prefix.
    EXPECT_EQ(stored(QStringLiteral("k16")).size(), SharedStore::kSealedPrefix.size() + 2 * (16 + 32));
    EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k16")), QStringLiteral("0123456789abcdef"));

    // An empty value is not stored and leaves the earlier one.
    SharedStore::setEncrypted(QStringLiteral("k"), QString());
    // The empty write was skipped, so the key still holds the sealed "hello".
    EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k")), QStringLiteral("hello"));

    // Damaged values read as "".
    for (const QString &damaged : {SharedStore::kSealedPrefix + QStringLiteral("zz"),
                                   SharedStore::kSealedPrefix + first.mid(SharedStore::kSealedPrefix.size(), 32),
                                   first.left(first.size() - 2), QStringLiteral("zz")}) {
        // Writing prefs->values directly skips the store's writers, so the raw damaged text is
        // what the next read meets.
        prefs->values[QStringLiteral("k")] = damaged;
        EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k")), QString()) << damaged.toStdString();
    }
}

// What earlier versions wrote: every value from the key pair's one fixed
// counter block. It still reads, and is then stored anew under a nonce.
TEST_F(SharedStoreTest, AnEarlierVersionsValueReadsOnceAndIsStoredAnew)
{
    // An unprefixed hex value decrypts under the settings pair's fixed counter block, and a
    // successful read rewrites the key in the sealed form, so the second read goes through the new
    // path and must give the same text.
    open();
    const struct {
        const char *stored;
        const char *text;
    } cases[] = {
        {"44cf6f93d3344e948f2c4e51883f0074", "hello"},
        {"44CF6F93D3344E948F2C4E51883F0074a", "hello"}, // either case; an odd last digit is ignored
        {"44cf6f93d3344e948f2c4e51883f00", ""},         // cut: bad padding
    };
    for (const auto &c : cases) {
        prefs->values[QStringLiteral("k")] = QString::fromLatin1(c.stored);
        EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k")), QString::fromUtf8(c.text)) << c.stored;
        const QString now = stored(QStringLiteral("k"));
        // Only a value that decrypted is rewritten; the badly padded one keeps its unprefixed form
        // and reads as "" again.
        EXPECT_EQ(now.startsWith(SharedStore::kSealedPrefix), *c.text != 0) << c.stored;
        EXPECT_EQ(SharedStore::getEncrypted(QStringLiteral("k")), QString::fromUtf8(c.text)) << c.stored;
    }
    // The token, under its own pair's fixed counter block.
    using velmorant::testing::TestKeys;
    // The old token is built here: AES-CTR under the token key and IV over the PKCS#7-padded text,
    // then hex; value_or gives an empty array if aesCtr fails.
    const QString oldToken = QString::fromLatin1(
        cipher::aesCtr(TestKeys::tokenKey().toUtf8(), TestKeys::tokenIv().toUtf8(), cipher::pkcs7Pad("tok-old"))
            .value_or(QByteArray())
            .toHex());
    prefs->values[QStringLiteral("tokenKey")] = oldToken;
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-old"));
    // The first read has rewritten the token key in the sealed form, and the read below decrypts
    // that form.
    EXPECT_TRUE(stored(QStringLiteral("tokenKey")).startsWith(SharedStore::kSealedPrefix));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-old"));
}

// One value whose text is known (the user's own protocol group, or the
// attacker's own token on another machine) and the stored bytes of both must
// not give the other's text: their key streams differ.
TEST_F(SharedStoreTest, TwoStoredValuesDoNotShareAKeyStream)
{
    // Two values of equal length are stored under one key and their ciphertexts compared; a shared
    // key stream would make the XOR of the ciphertexts equal the XOR of the plaintexts.
    open();
    // Takes the part after the last ':' (or the whole text if there is none) and decodes it from
    // hex.
    const auto bytesOf = [](const QString &stored) {
        return QByteArray::fromHex(stored.section(QLatin1Char(':'), -1).toLatin1());
    };
    // XORs the trailing bytes of both arrays, aligned at their ends, so a nonce in front of only
    // one is skipped: sizes 48 and 32 pair a[16..47] with b[0..31].
    const auto xorOf = [](const QByteArray &a, const QByteArray &b) {
        QByteArray out(std::min(a.size(), b.size()), '\0');
        for (qsizetype i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(a[a.size() - out.size() + i] ^ b[b.size() - out.size() + i]);
        return out;
    };
    const QString known = QStringLiteral(R"({"id":"g1","name":"Xray","icon":"v2ray_protocol"})");
    const QString secret = QStringLiteral("vless://d3b0-4e1c@203.0.113.7:443?security=reality&sni=x.test#srv");
    const QString knownToken = QStringLiteral("tok-mine-0123456789abcdef0123456789");
    const QString otherToken = QStringLiteral("tok-yours-9f8e7d6c5b4a39281706f5e4a");
    const struct {
        const char *name;
        std::function<QString(const QString &)> store;
        QString known;
        QString secret;
    } cases[] = {
        {"settings pair",
         [this](const QString &text) {
             SharedStore::setEncrypted(QStringLiteral("selectedVpnService"), text);
             return stored(QStringLiteral("selectedVpnService"));
         },
         known.leftJustified(secret.size(), QLatin1Char(' ')), secret},
        {"token pair",
         [this](const QString &text) {
             SharedStore::setEncryptedToken(text);
             return stored(QStringLiteral("tokenKey"));
         },
         knownToken, otherToken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.known.size(), c.secret.size());
        const QByteArray first = bytesOf(c.store(c.known));
        // The second write replaces the first under the same key; the first stored text was
        // already taken.
        const QByteArray second = bytesOf(c.store(c.secret));
        ASSERT_EQ(first.size(), second.size());
        // The XOR of the two padded plaintexts is what the ciphertexts would XOR to under a reused
        // key stream.
        const QByteArray plain = xorOf(cipher::pkcs7Pad(c.known.toUtf8()), cipher::pkcs7Pad(c.secret.toUtf8()));
        EXPECT_NE(xorOf(first, second).right(plain.size()), plain);
        // The key stream of the known value, applied to the other, gives no part of its text.
        const QByteArray stream = xorOf(first, cipher::pkcs7Pad(c.known.toUtf8()));
        EXPECT_FALSE(xorOf(second, stream).contains(c.secret.left(8).toUtf8()));
    }
}

// The token is sealed under its own pair: decrypting its stored text with the settings pair does
// not give it back, the token pair does.
TEST_F(SharedStoreTest, TheTokenHasItsOwnKeyPair)
{
    open();
    SharedStore::setEncryptedToken(QStringLiteral("hello"));
    EXPECT_NE(SharedStore::decryptValue(stored(QStringLiteral("tokenKey")), SharedStore::KeyPair::settings),
              QStringLiteral("hello"));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("hello"));
    EXPECT_EQ(SharedStore::decryptValue(stored(QStringLiteral("tokenKey")), SharedStore::KeyPair::token),
              QStringLiteral("hello"));
    // An empty token is not stored, so the earlier "hello" remains.
    SharedStore::setEncryptedToken(QString());
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("hello"));
}

// The key path points at a file that does not exist, so there is no key material, and the token is
// not stored in any form.
TEST_F(SharedStoreTest, NothingIsStoredWithoutKeyMaterial)
{
    open();
    // qputenv changes the process environment for the store's next key lookup.
    qputenv(KeyProvider::kPathVariable, root.filePath(QStringLiteral("missing.json")).toLocal8Bit());
    SharedStore::setEncryptedToken(QStringLiteral("secret-token"));
    EXPECT_FALSE(prefs->getString(QStringLiteral("tokenKey")).has_value());
}

// An encrypted record hides its text, a JSON record is stored as rule.toStringJson(), and both
// read back equal.
TEST_F(SharedStoreTest, RecordsReadBackOrGiveNoneWithoutPrintingTheirText)
{
    open();
    const DomainRule rule{QStringLiteral("secret.test"), true, false};
    SharedStore::setEncryptedRecord(QStringLiteral("selectedVpnService"), rule);
    EXPECT_FALSE(stored(QStringLiteral("selectedVpnService")).contains(QStringLiteral("secret")));
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("selectedVpnService")), rule);
    SharedStore::setJsonRecord(QStringLiteral("appColorsKey"), rule);
    EXPECT_EQ(stored(QStringLiteral("appColorsKey")), rule.toStringJson());
    EXPECT_EQ(SharedStore::getJsonRecord<DomainRule>(QStringLiteral("appColorsKey")), rule);

    ::testing::internal::CaptureStdout();
    // A JSON array, broken JSON, an object with only the domain field, and unsealed hex "00ff"
    // each give nullopt; the output names the key but never prints the record's text.
    SharedStore::setEncrypted(QStringLiteral("selectedVpnService"), QStringLiteral("[\"secret.test\"]"));
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("selectedVpnService")), std::nullopt);
    SharedStore::setEncrypted(QStringLiteral("selectedVpnService"), QStringLiteral("{secret.test"));
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("selectedVpnService")), std::nullopt);
    SharedStore::setEncrypted(QStringLiteral("selectedVpnService"), QStringLiteral(R"({"domain":"secret.test"})"));
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("selectedVpnService")), std::nullopt);
    prefs->values[QStringLiteral("selectedVpnService")] = QStringLiteral("00ff");
    EXPECT_EQ(SharedStore::getEncryptedRecord<DomainRule>(QStringLiteral("selectedVpnService")), std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("selectedVpnService"), std::string::npos);
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
}

// isSecret decides which keys are hidden in output: a key the store does not name is treated as
// secret, while the few plain settings listed are shown.
TEST_F(SharedStoreTest, SecretSettingsAreNeverPrinted)
{
    open();
    const QString value = QStringLiteral("value-5f3a");
    const struct {
        const char *key;
        bool secret;
    } settings[] = {
        {"tokenKey", true},         {"sudoPassKey", true},
        {"password", true},         {"authDataKey", true},
        {"loginRpKey", true},       {"selectedVpnService", true},
        {"selectedProtocol", true}, {"listCustomV2ray", true}, // not named by the store: kept hidden
        {"username", false},        {"integrationPathKey", false},
        {"currentLanguage", false}, {"internetProviderTypeKey", false},
    };
    ::testing::internal::CaptureStdout();
    for (const auto &k : settings) {
        const QString key = QString::fromLatin1(k.key);
        EXPECT_EQ(SharedStore::isSecret(key), k.secret) << k.key;
        // printable returns secretPlaceholder for a secret key and the value itself for any other.
        EXPECT_EQ(SharedStore::printable(key, value), k.secret ? SharedStore::secretPlaceholder : value) << k.key;
        // The paths that print about a stored value: unreadable, and not storable.
        prefs->values[key] = value;
        // "value-5f3a" is neither sealed nor hex, so getEncrypted fails to read it and gives "",
        // going through the path that prints about an unreadable value.
        EXPECT_EQ(SharedStore::getEncrypted(key), QString());
    }
    prefs->values[QStringLiteral("tokenKey")] = value;
    EXPECT_EQ(SharedStore::getEncryptedToken(), QString());
    // setIntegrationPath is what getCurrentExeDir returns, and that getter prints the folder it
    // gives.
    SharedStore::setIntegrationPath(value);
    EXPECT_EQ(getCurrentExeDir(), value);
    // With the key file missing, every setEncrypted below cannot seal its value and goes through
    // the path that prints about a value not stored.
    qputenv(KeyProvider::kPathVariable, root.filePath(QStringLiteral("missing.json")).toLocal8Bit());
    for (const auto &k : settings)
        SharedStore::setEncrypted(QString::fromLatin1(k.key), value);
    SharedStore::setEncryptedToken(value);
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());

    // Each key, secret or not, is named in the output, so every path above did print.
    for (const auto &k : settings)
        EXPECT_TRUE(printed.contains(QLatin1String(k.key))) << k.key;
    // The engine folder is the one value these paths print.
    EXPECT_EQ(printed.count(value), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("vesk: getCurrentExeDir:") + value));
}

namespace {

// Writes "x" under each of the seventeen keys that the clearing tests track, then empties the log
// so the next check sees only the removals.
void fillEveryKey(velmorant::testing::FakePreferences &prefs)
{
    for (const char *key : {"username", "password", "tokenKey", "authDataKey", "isCurrentConfigFastestKey",
                            "loginRpKey", "selectedCountry", "selectedProtocol", "selectedVpnService", "appTheme",
                            "appDescriptionKey", "isCurrentConfigFastestBalancerKey", "internetProviderTypeKey",
                            "cacheVersionKey", "isExpire", "currentLanguage", "interfaceAdapterKey"})
        prefs.values[QString::fromLatin1(key)] = QStringLiteral("x");
    prefs.operations.clear();
}

// Builds the "remove <key>" entries in the given order, so comparing with the log checks both
// which keys are removed and in what order.
QStringList removals(const QStringList &keys)
{
    QStringList result;
    for (const QString &key : keys)
        result << QStringLiteral("remove ") + key;
    return result;
}

// The three lists split fillEveryKey's keys: cache keys removed by every clearCache, identity keys
// removed unless kept, and keys that no clearCache call removes.
const QStringList kCacheKeys{"isCurrentConfigFastestKey", "loginRpKey", "selectedCountry",  "selectedProtocol",
                             "selectedVpnService",        "appTheme",   "appDescriptionKey"};
const QStringList kIdentityKeys{"username", "password", "tokenKey", "authDataKey"};
const QStringList kKept{"isCurrentConfigFastestBalancerKey",
                        "internetProviderTypeKey",
                        "cacheVersionKey",
                        "isExpire",
                        "currentLanguage",
                        "interfaceAdapterKey"};

} // namespace

// clearCache(true) keeps the identity keys and removes only the cache keys, and also resets the
// registered controller's username, reconnect flag and ping progress; without the argument the
// identity keys are removed first.
TEST_F(SharedStoreTest, ClearCacheKeepsIdentitiesWhenAsked)
{
    open();
    // The controller is registered with lazyPut and then fetched with find, so clearCache has one
    // to reset.
    DependencyContainer::lazyPut<MainController>(
        [this] { return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records); });
    auto &controller = DependencyContainer::find<MainController>();
    controller.enterUsername(QStringLiteral("user"));
    velmorant::testing::ControllerState::setToggleFlags(controller, false, true);
    velmorant::testing::ControllerState::setSearchProgress(controller, 0.5);

    fillEveryKey(*prefs);
    runTask(SharedStore::clearCache(true));
    EXPECT_EQ(prefs->operations, removals(kCacheKeys));
    EXPECT_EQ(stored(QStringLiteral("tokenKey")), QStringLiteral("x"));
    EXPECT_EQ(controller.username(), QString());
    EXPECT_FALSE(controller.reconnect());
    EXPECT_EQ(controller.pingProgress(), 0);

    fillEveryKey(*prefs);
    runTask(SharedStore::clearCache());
    EXPECT_EQ(prefs->operations, removals(kIdentityKeys + kCacheKeys));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QString());
    for (const QString &key : kKept)
        EXPECT_EQ(stored(key), QStringLiteral("x")) << key.toStdString();
}

// With no controller registered, clearCache prints a line naming itself and still removes the same
// cache keys.
TEST_F(SharedStoreTest, ClearCacheWithoutAControllerStillClears)
{
    open();
    fillEveryKey(*prefs);
    ::testing::internal::CaptureStdout();
    runTask(SharedStore::clearCache(true));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("clearCache"), std::string::npos);
    EXPECT_EQ(prefs->operations, removals(kCacheKeys));
}

TEST_F(SharedStoreTest, ClearVpnCacheAndUserIdentity)
{
    open();
    fillEveryKey(*prefs);
    // clearVpnCache removes four keys in this order, internetProviderTypeKey among them, which
    // clearCache keeps.
    runTask(SharedStore::clearVpnCache());
    EXPECT_EQ(prefs->operations,
              removals({"loginRpKey", "selectedVpnService", "internetProviderTypeKey", "selectedProtocol"}));
    fillEveryKey(*prefs);
    runTask(SharedStore::clearUserIdentity());
    EXPECT_EQ(prefs->operations, removals(kIdentityKeys));
}

TEST_F(SharedStoreTest, ReadingBeforeInitFails)
{
    // Without open() there is no store to read, and the getter throws logic_error.
    EXPECT_THROW(SharedStore::getLanguage(), std::logic_error);
}

namespace {

// Over the real preferences file, written 64 kB a turn, so that a file of a
// few hundred kB stands for a large one.
class SharedStoreFileTest : public SettingsStoreTest {
protected:
    // The file store is published before open(), so the store opens over the real file.
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        messenger.publishService(file);
        open();
        // A 64 kB turn makes the 300 kB value below take several turns to write; the setting is
        // static, so TearDown puts the saved value back for later tests.
        SharedStore::fileBytesPerTurn = 64 * 1024;
        // setString on the file store writes at once, so the file is already large before any
        // SharedStore write.
        ASSERT_TRUE(file->setString(QStringLiteral("loginRpKey"), QString(300 * 1024, QLatin1Char('c'))));
        ASSERT_TRUE(file->setString(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
    }
    void TearDown() override
    {
        // Restored before the base TearDown, in reverse of SetUp's order.
        SharedStore::fileBytesPerTurn = m_bytesPerTurn;
        SettingsStoreTest::TearDown();
    }

    // A fresh PreferencesFileStore reads the file itself, showing what is on disk rather than what
    // the store holds in memory.
    std::optional<QString> onDisk(const QString &key) const { return host::PreferencesFileStore(path).getString(key); }
    // Lists the files beside the store, to check that no extra file is left behind.
    QStringList folder() const { return QDir(QFileInfo(path).path()).entryList(QDir::Files); }

    const QString path = root.filePath(QStringLiteral("preferences/shared_preferences.json"));
    const std::shared_ptr<host::PreferencesFileStore> file = std::make_shared<host::PreferencesFileStore>(path);

private:
    // Taken when the fixture is built, before SetUp changes the static value.
    const qint64 m_bytesPerTurn = SharedStore::fileBytesPerTurn;
};

// True when every task has finished; an empty vector counts as ready.
bool allReady(const std::vector<QCoro::Task<bool>> &tasks)
{
    return std::all_of(tasks.begin(), tasks.end(), [](const QCoro::Task<bool> &task) { return task.isReady(); });
}

} // namespace

TEST_F(SharedStoreFileTest, WritersFinishOnceOnDiskAndChangesInARowAllLand)
{
    const QStringList onlyTheStore{QStringLiteral("shared_preferences.json")};
    const QByteArray before = velmorant::testing::fileContent(path);
    // This write carries the whole large file and runs over several turns.
    auto up = SharedStore::set(QStringLiteral("usageTrafficUp"), QStringLiteral("1.5"));
    std::vector<QCoro::Task<bool>> later;
    later.push_back(SharedStore::set(QStringLiteral("usageTrafficDown"), QStringLiteral("2.5")));
    later.push_back(SharedStore::remove(QStringLiteral("currentLanguage")));
    // Reads are answered from memory at once, before any write reaches disk.
    EXPECT_EQ(SharedStore::getUsageTrafficUp(), 1.5) << "read back at once";
    // The language was removed, so it reads as the default "en".
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("en"));

    // A change every turn while the first is written: none of them restarts it.
    int turns = 0;
    // A new change each turn must not restart the write in progress, and the file on disk stays
    // the old one until the new one is whole; the loop stops at 100 turns.
    while (!up.isReady()) {
        EXPECT_EQ(velmorant::testing::fileContent(path), before) << "the old file until the new one is whole";
        later.push_back(SharedStore::set(QStringLiteral("sendTrafficTime"), QString::number(++turns)));
        QCoreApplication::processEvents();
        ASSERT_LT(turns, 100);
    }
    // Over 300 kB at 64 kB a turn takes about five chunks, so the write cannot finish in fewer
    // turns.
    EXPECT_GE(turns, 4) << "written over turns";
    EXPECT_TRUE(runTask(std::move(up)));
    EXPECT_EQ(onDisk(QStringLiteral("usageTrafficUp")), QStringLiteral("1.5"));
    // Changes made during the first write wait for the next write, so the earliest of them is not
    // ready when up is.
    EXPECT_FALSE(later.front().isReady()) << "the changes made meanwhile are in the next write";

    // spinUntil pumps events until every waiting change has finished or it gives up.
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return allReady(later); }));
    for (auto &task : later)
        EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_EQ(onDisk(QStringLiteral("usageTrafficDown")), QStringLiteral("2.5"));
    // Of all the sendTrafficTime values set in the loop, the last one is on disk.
    EXPECT_EQ(onDisk(QStringLiteral("sendTrafficTime")), QString::number(turns));
    EXPECT_FALSE(onDisk(QStringLiteral("currentLanguage")));
    EXPECT_EQ(folder(), onlyTheStore);
}

// A direct setString on the file store writes the pending changes with its own, and a write that
// fails fails every change it carries.
TEST_F(SharedStoreFileTest, AWriteAtOnceCarriesTheWaitingChangesAndAFailedWriteFailsThem)
{
    const QStringList onlyTheStore{QStringLiteral("shared_preferences.json")};
    auto up = SharedStore::set(QStringLiteral("usageTrafficUp"), QStringLiteral("1.5"));
    ASSERT_FALSE(up.isReady());
    ASSERT_TRUE(file->setString(QStringLiteral("isExpire"), QStringLiteral("1")));
    // The write at once carried the waiting usageTrafficUp change with it.
    EXPECT_EQ(onDisk(QStringLiteral("usageTrafficUp")), QStringLiteral("1.5"));
    EXPECT_EQ(onDisk(QStringLiteral("isExpire")), QStringLiteral("1"));
    // up still completes afterwards, with true.
    ASSERT_TRUE(velmorant::testing::spinUntil([&] { return up.isReady(); }));
    EXPECT_TRUE(runTask(std::move(up)));

    const QByteArray whole = velmorant::testing::fileContent(path);
    {
        // Every new file exceeds 100 kB, so each write is refused: both tasks give false, the file
        // stays byte for byte as it was and no file is left beside it.
        velmorant::testing::FileSizeLimit limit(100 * 1024); // either new file is larger
        std::vector<QCoro::Task<bool>> refused;
        refused.push_back(SharedStore::set(QStringLiteral("usageTrafficUp"), QStringLiteral("3.5")));
        refused.push_back(SharedStore::remove(QStringLiteral("isExpire")));
        ASSERT_TRUE(velmorant::testing::spinUntil([&] { return allReady(refused); }));
        for (auto &task : refused)
            EXPECT_FALSE(runTask(std::move(task)));
        EXPECT_EQ(velmorant::testing::fileContent(path), whole);
        EXPECT_EQ(folder(), onlyTheStore) << "no new file left behind";
    }
    // The refused changes still hold in memory for the rest of the run: usageTrafficUp reads 3.5
    // and isExpire reads false.
    EXPECT_EQ(SharedStore::getUsageTrafficUp(), 3.5) << "holds for this run";
    EXPECT_FALSE(SharedStore::getIsExpire());
}

// The setters that answer nothing (a flag, the DNS choice, the start time, the
// token) must not write a file that holds a large cached dashboard, synced,
// in the turn that calls them.
TEST_F(SharedStoreFileTest, SettersThatAnswerNothingWriteALargeFileOverTurns)
{
    const QByteArray before = velmorant::testing::fileContent(path);
    // These setters return nothing; their changes must reach disk over later turns, not in this
    // one.
    SharedStore::setIsExpire(true);
    SharedStore::setSelectedDns(QStringLiteral("2"));
    SharedStore::setVpnStartTime(QStringLiteral("2026-12-16T10:00:00"));
    SharedStore::setEncryptedToken(QStringLiteral("token-1"));
    // The file is still the old one right after the calls, while the reads below already see the
    // new values.
    EXPECT_EQ(velmorant::testing::fileContent(path), before) << "nothing written whole in the caller's turn";
    EXPECT_TRUE(SharedStore::getIsExpire()) << "read back at once";
    EXPECT_EQ(SharedStore::getSelectedDns(), QStringLiteral("2"));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("token-1"));

    int turns = 0;
    // Waits until the time set third is on disk; the loop stops at 100 turns.
    while (onDisk(QStringLiteral("vpnStartTime")) != QStringLiteral("2026-12-16T10:00:00")) {
        QCoreApplication::processEvents();
        ASSERT_LT(++turns, 100);
    }
    EXPECT_GE(turns, 4) << "written over turns";
    EXPECT_EQ(onDisk(QStringLiteral("isExpire")), QStringLiteral("1"));
    EXPECT_EQ(onDisk(QStringLiteral("selectedDnsKey")), QStringLiteral("2"));
    // Only the token's presence is checked, since its stored form is sealed.
    EXPECT_TRUE(onDisk(QStringLiteral("tokenKey")).has_value());
    EXPECT_EQ(folder(), QStringList{QStringLiteral("shared_preferences.json")});
}

namespace {

// The settings file as a crash, a full disk or a bad hand may leave it, and
// what the user is told of it: the error toasts are recorded.
class SettingsFileNotices : public SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        m_showError =
            std::exchange(userNoticeHooks().showError, [this](const std::optional<QString> &message, const QString &) {
                toasts << message.value_or(QStringLiteral("<none>"));
            });
    }
    void TearDown() override
    {
        userNoticeHooks().showError = m_showError;
        SettingsStoreTest::TearDown();
    }

    // A start of the program over the file: the store opened, the notices it
    // queued for the root view shown.
    void start()
    {
        // Each call publishes a fresh file store over the same path and opens it, so a second call
        // acts as a restart over what the first left.
        messenger.publishService(std::make_shared<host::PreferencesFileStore>(path));
        open();
        shown();
    }
    void shown()
    {
        // Posted events are delivered before the rest are processed, so notices queued while
        // opening are shown before the toasts are checked.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    const QString path = root.filePath(QStringLiteral("preferences/shared_preferences.json"));
    QStringList toasts;

private:
    decltype(UserNoticeHooks::showError) m_showError;
};

} // namespace

// A file cut short keeps every value that read whole, loses only the cut one, is set aside as
// ".corrupt" and gives one toast.
TEST_F(SettingsFileNotices, ADamagedFileKeepsWhatReadWholeAndIsToldOnce)
{
    start();
    SharedStore::setEncryptedToken(QStringLiteral("tok-kept"));
    runTask(SharedStore::setLanguage(QStringLiteral("fa")));
    SharedStore::setSelectedDns(QStringLiteral("2"));
    SharedStore::setInterfaceAdapter(InterfaceAdapterMode::PROXY);
    ASSERT_TRUE(runTask(SharedStore::set(QStringLiteral("vpnStartTime"), QStringLiteral("2026-12-16T10:00:00"))));
    const QByteArray whole = velmorant::testing::fileContent(path);
    // vpnStartTime must be the last value, so the cut below falls only inside it.
    ASSERT_TRUE(whole.endsWith("\"vpnStartTime\":\"2026-12-16T10:00:00\"}")) << "the last value in the file";
    // Dropping the last 8 bytes removes the closing brace, the closing quote and the end of the
    // time value.
    ASSERT_TRUE(velmorant::testing::writeFileContent(path, whole.left(whole.size() - 8)));

    start();
    // Exactly one toast, the "settingsDamaged" message.
    EXPECT_EQ(toasts, QStringList{Localization::tr(QStringLiteral("settingsDamaged"))});
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-kept"));
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("fa"));
    EXPECT_EQ(SharedStore::getSelectedDns(), QStringLiteral("2"));
    EXPECT_EQ(SharedStore::getInterfaceAdapter(), InterfaceAdapterMode::PROXY);
    EXPECT_EQ(SharedStore::getVpnStartTime(), std::nullopt) << "cut inside its value";
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
}

// A folder stands where the file should be: it neither reads nor takes a write.
TEST_F(SettingsFileNotices, AFileThatDoesNotReadIsToldOnceAndNotWrittenOver)
{
    // A directory made at the file's path cannot be read or replaced.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    start();
    EXPECT_EQ(toasts, QStringList{Localization::tr(QStringLiteral("settingsUnreadable"))});
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("en"));
    // The write is refused, with false.
    EXPECT_FALSE(runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("tr"))));
    SharedStore::setIsExpire(true);
    shown();
    // The failed write and the later setter add no toast to the one shown at start.
    EXPECT_EQ(toasts.size(), 1) << "its notice said that nothing is kept";
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
}

// Within one run, failed writes and a refused token give a single toast; a restart shows it again,
// so the list holds as many toasts as runs.
TEST_F(SettingsFileNotices, AFailedWriteIsToldOnceARun)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        start();
        {
            // A 16-byte limit leaves no write room to succeed.
            velmorant::testing::FileSizeLimit full(16); // a disk with no room
            EXPECT_FALSE(runTask(SharedStore::set(QStringLiteral("usageTrafficUp"), QStringLiteral("1.5"))));
            SharedStore::setEncryptedToken(QStringLiteral("tok-refused"));
            EXPECT_FALSE(runTask(SharedStore::remove(QStringLiteral("usageTrafficUp"))));
        }
        shown();
        EXPECT_EQ(toasts, QStringList(run, Localization::tr(QStringLiteral("settingsNotSaved"))));
    }
}
