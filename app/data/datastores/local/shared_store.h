#pragma once

#include "core/constant/enums.h"
#include "core/json/field_table.h"
#include "core/json/write.h"
#include "core/theme/app_colors.h"
#include "core/utils/app_print.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmorant {

struct ISP;
struct LoginRp;
struct Protocols;
struct VpnService;

namespace cipher {
class AesStream;
} // namespace cipher

namespace embedder {
class PieceWrite;
class PreferencesService;
} // namespace embedder

// A key of the settings store. A secret (a token, a password, an account
// payload, a server with its credentials) never has its value printed.
struct SettingKey {
    QString key;
    bool secret = false;
    operator const QString &() const { return key; }
};

// Typed access to the preferences store of texts. Readers answer at once;
// writers change the value in memory at once, the disk follows. Sensitive
// values are stored as hexadecimal AES-CTR cipher text (PKCS7-padded) under the
// settings key pair or the token key pair. Usable after LocalStorageProvider::init.
class SharedStore {
public:
    enum class KeyPair { settings, token };

    // Whether a key's value is a secret; a key the store does not name counts as one.
    static bool isSecret(const QString &key);
    // What a print shows of a setting's value: the value, or a placeholder for a secret.
    static QString printable(const QString &key, const QString &value);
    static inline const QString secretPlaceholder = QStringLiteral("<secret>");

    static std::optional<QString> get(const QString &key, const std::optional<QString> &defaultValue = std::nullopt);
    // Both answer whether the store kept the change on disk, once it is there.
    // The value reads back at once; a large file is written over several turns
    // of the loop, about `fileBytesPerTurn` a turn, and changes made meanwhile
    // join the next write.
    static QCoro::Task<bool> set(QString key, QString value);
    static QCoro::Task<bool> remove(QString key); // "delete" in other tongues
    static inline qint64 fileBytesPerTurn = 1 << 20;

    // An empty value is not stored: the earlier value stays.
    static void setEncrypted(const QString &key, const QString &value);
    // The empty text when absent, empty or not decryptable.
    static QString getEncrypted(const QString &key);
    // The bearer token lives in the system's secret store where one ran at
    // start (its reader answers from the copy loaded then), else in the file.
    static void setEncryptedToken(const QString &token);
    static QString getEncryptedToken();
    // Loads the copy from the secret store (run by LocalStorageProvider::init).
    // A token an earlier version kept in the file moves there once and leaves
    // the file; without a secret store the file keeps it.
    static QCoro::Task<void> loadToken();

    static QString getRemoteBaseUrl();
    static QCoro::Task<void> setRemoteBaseUrl(QString host);
    static QString getTheme();
    // The service colours of the last dashboard, none when absent or unreadable.
    static std::optional<AppColors> getAppColors();
    static void setAppColors(const AppColors &colors);
    // Encrypted records; none when absent or unreadable. The stored server is
    // read without its country, so its engine configuration is built anew.
    // Defined with the records, above this layer (shared_store_records.cpp).
    static std::optional<VpnService> getSelectedVpnService();
    static void setSelectedVpnService(const VpnService &service);
    static std::optional<Protocols> getSelectedProtocol();
    static void setSelectedProtocol(const Protocols &protocol);
    static std::optional<ISP> getInternetProviderType();
    static void setInternetProviderType(const ISP &isp);
    static std::optional<LoginRp> getDashboard(); // the cached dashboard, without a token
    static void setDashboard(const LoginRp &dashboard);
    // The dashboard's stored value built over several turns of the loop:
    // encrypted as its text grows, stored once whole, so the store keeps the
    // old value or the new one, never a part. Stores what setDashboard would.
    class DashboardWrite {
    public:
        DashboardWrite();
        ~DashboardWrite();
        DashboardWrite(const DashboardWrite &) = delete;
        DashboardWrite &operator=(const DashboardWrite &) = delete;
        // Writes and encrypts up to `servers` more servers; true once whole.
        bool writeSome(const LoginRp &dashboard, std::size_t servers);
        // Once whole: stores the value, about `bytes` of the store's file a
        // call (the store holds it in memory from the first); true once done.
        bool storeSome(qint64 bytes);
        // Whether the value was stored: once done, and not by a failed write.
        bool kept() const;
        // Stores the whole value at once; false when not whole or not kept.
        bool store();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
    static QString getLanguage();
    // The map's entry for the stored language, else its "en" entry, else none.
    static std::optional<QString> getLanguage(const QMap<QString, QString> &forceEnglishForOther);
    static QCoro::Task<void> setLanguage(QString languageCode);
    static inline const SettingKey kIntegrationPath{QStringLiteral("integrationPathKey")};
    static QString getIntegrationPath();
    static void setIntegrationPath(const QString &engineFolder);
    static bool getIsCurrentConfigFastest();
    static void setIsCurrentConfigFastest(bool value);
    static bool getIsCurrentConfigBalancerFastest();
    static void setIsCurrentConfigBalancerFastest(bool value);
    static bool isDirectDomain();
    static QCoro::Task<void> setDirectDomain(bool value);
    static bool isDirectSelectedApp();
    static QCoro::Task<void> setDirectSelectedApp(bool value);
    static bool getIsExpire();
    static void setIsExpire(bool value);
    static QString getSelectedCountry();
    static QString getSelectedDns();
    static void setSelectedDns(const QString &index);
    static InterfaceAdapterMode getInterfaceAdapter();
    static void setInterfaceAdapter(InterfaceAdapterMode mode);
    // The administrator password lives in the system's secret store, never in
    // the preferences. The reader answers from the copy loaded at start;
    // the writer changes the copy at once and the secret store after it. An
    // empty value removes it. Without a secret store nothing is kept beyond
    // this session, and the next one asks again.
    static QString getSudoPass();
    static QCoro::Task<void> setSudoPass(QString password);
    // Whether no change of the password or the token is on its way to the secret store.
    static bool secretsSettled();
    // Loads the copy from the secret store (run by LocalStorageProvider::init).
    // A value an earlier version kept in the preferences moves to the secret
    // store once and is deleted from the preferences, wherever it went.
    static QCoro::Task<void> loadSudoPass();
    static double getUsageTrafficUp();
    static double getUsageTrafficDown();
    static QCoro::Task<void> setUsageTrafficUp(double value);
    static QCoro::Task<void> setUsageTrafficDown(double value);
    static int getSendTrafficTime();
    static QCoro::Task<void> setSendTrafficTime(int minutes);
    static std::optional<QDateTime> getProxyTrafficLastSyncTime();
    static QCoro::Task<void> setProxyTrafficLastSyncTime(QDateTime time);
    static QString getAppName();
    static void setAppName(const QString &name);
    static QString getAppDescription();
    static void setAppDescription(const QString &description);
    static QString getCacheVersion();
    // What getCacheVersion gives once this version's dashboard cache is written.
    static inline const QString cacheVersionValue = QStringLiteral("2.4.0");
    static QCoro::Task<void> setCacheVersion();
    static std::optional<QString> getVpnStartTime();
    static void setVpnStartTime(const QString &time);
    static QCoro::Task<void> setDnsRecord(QString networkService, QString servers);

    // The administrator password goes too unless `keepSudoPass` (a refused
    // account token says nothing about this machine's password).
    static QCoro::Task<void> clearUserIdentity(bool keepSudoPass = false);
    static QCoro::Task<void> clearCache(bool withoutIdentities = false, bool keepSudoPass = false);
    static QCoro::Task<void> clearVpnCache();

    // Tells how the settings file read at start (SharedStoreNotifier); the
    // failed writes of the run are told from then on. Run by LocalStorageProvider::init.
    static void announceHowSettingsRead();

    // Copies the settings of the old "appConfig" box, then deletes it. A failure
    // is printed and leaves the box for the next start.
    static QCoro::Task<void> migrates();
    // One key of the migration; `encrypted` stores it with its key pair.
    static QCoro::Task<void> mig(QString key, bool encrypted = false);

    // Records stored as JSON text (encrypted, or plain): the reader gives none for
    // anything that cannot be decrypted, decoded or read, and prints why.
    template <class Record>
    static std::optional<Record> getEncryptedRecord(const QString &key)
    {
        return readRecord<Record>(key, decryptedText(key, KeyPair::settings));
    }
    // Held at once, on disk over turns of the loop: a file that holds a large
    // cached dashboard takes long to write whole.
    template <class Record>
    static void setEncryptedRecord(const QString &key, const Record &record)
    {
        storeSealed(key, json::write(record.toJson()));
    }
    template <class Record>
    static std::optional<Record> getJsonRecord(const QString &key)
    {
        return readRecord<Record>(key, get(key, QString()));
    }
    template <class Record>
    static void setJsonRecord(const QString &key, const Record &record)
    {
        storeSoon(key, QString::fromStdString(record.toJson().dump()));
    }

    // The stored form of an encrypted value: kSealedPrefix, then a fresh
    // random nonce (the first counter block) and the cipher text, in
    // lower-case hexadecimal. None when the key pair is unusable (no key material).
    static std::optional<QString> encryptValue(const QString &value, KeyPair pair);
    // Reads that form and the one of earlier versions (hexadecimal alone, the
    // pair's fixed IV as the first counter block). None for text that is not
    // hexadecimal, has bad padding or when the pair is unusable.
    static std::optional<QString> decryptValue(const QString &hexText, KeyPair pair);
    static inline const QString kSealedPrefix = QStringLiteral("v2:"); // 'v' is no hexadecimal digit

private:
    // The records' keys, also cleared here.
    static inline const SettingKey kSelectedVpnService{QStringLiteral("selectedVpnService"), true};
    static inline const SettingKey kSelectedProtocol{QStringLiteral("selectedProtocol"), true};
    static inline const SettingKey kInternetProviderType{QStringLiteral("internetProviderTypeKey")};
    static inline const SettingKey kLoginRp{QStringLiteral("loginRpKey"), true};

    struct KeyTexts {
        QByteArray key;
        QByteArray iv;
    };
    // A value sealed as encryptValue seals it, from text given in pieces:
    // each piece is encrypted where it stands and its hexadecimal appended.
    class Sealer {
    public:
        explicit Sealer(KeyPair pair);
        ~Sealer();
        Sealer(const Sealer &) = delete;
        Sealer &operator=(const Sealer &) = delete;
        // Room for `more` bytes of hexadecimal, with `spare` beyond them when
        // it must grow: growing moves the text to a larger place, which copies
        // it and touches every page of the new place in one turn.
        void reserve(qsizetype more, qsizetype spare = 0);
        void add(char *piece, qsizetype size, qsizetype spare = 0);
        qsizetype plainBytes() const { return m_plainBytes; }
        bool failed() const { return m_failed; }
        // The value once its padding is sealed too; none when the key pair is
        // unusable or no nonce could be drawn.
        std::optional<QByteArray> finish();

    private:
        std::unique_ptr<cipher::AesStream> m_cipher;
        QByteArray m_hex;
        qsizetype m_plainBytes = 0;
        bool m_failed = false;
    };
    static KeyTexts keyTexts(KeyPair pair);
    // One block from OpenSSL's random source; none when it fails.
    static std::optional<QByteArray> freshNonce();
    static QCoro::Task<void> syncToken();
    // Throws std::logic_error before LocalStorageProvider::init.
    static embedder::PreferencesService &prefs();
    static std::optional<QString> decryptedText(const QString &key, KeyPair pair);
    // Starts the write of `set` (or of `remove`, for none) without waiting for
    // it: the value reads back at once, and is on disk before this returns when
    // the file is small and no other write is going, else over the next turns.
    // A large file written whole, synced, in one turn would freeze the window.
    static void storeSoon(const QString &key, const std::optional<QString> &value);
    // The same for a record's text, sealed under the settings pair.
    static void storeSealed(const QString &key, std::string text);
    // Makes a change of the store and brings it to disk over turns of the
    // loop, nobody waiting.
    static void landSoon(const QString &key, std::function<std::unique_ptr<embedder::PieceWrite>()> change);
    // Whether the change is on disk, once it is there; tells the first failure of the run.
    static QCoro::Task<bool> onDisk(std::unique_ptr<embedder::PieceWrite> write);
    // `now` answers whether the value is on disk; `soon` stores it as storeSoon.
    enum class Write { now, soon };
    static bool storeEncrypted(const QString &key, const QString &value, KeyPair pair, Write write);
    // Passes on whether a write was kept, telling the first failure of the run.
    static bool noteWrite(bool kept);

    // Never prints the text itself: it may be a decrypted secret.
    template <class Record>
    static std::optional<Record> readRecord(const QString &key, const std::optional<QString> &text)
    {
        const auto failed = [&key](const QString &why) -> std::optional<Record> {
            appPrint(logSettings(), QStringLiteral("settings: cannot read \"%1\": %2").arg(key, why));
            return std::nullopt;
        };
        if (!text)
            return failed(QStringLiteral("cannot decrypt"));
        if (text->isEmpty())
            return std::nullopt; // never stored: nothing failed
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
        if (!json.is_object())
            return failed(QStringLiteral("not a JSON object"));
        try {
            return Record::fromJson(json);
        } catch (const json::JsonTypeError &error) {
            return failed(QString::fromUtf8(error.what()));
        } catch (const std::exception &) {
            return failed(QStringLiteral("refused by the record reader"));
        }
    }
};

// Tells that `clearCache` cleared the cache, so that the controllers forget
// what it held (the composition root follows it). A follower must not throw:
// the clearing is often started without anyone waiting.
class SharedStoreNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void cacheCleared();
    // The settings file did not read whole at start (told by
    // LocalStorageProvider::init, once a run): `partly` when what read whole
    // before the damage was kept; else nothing was read, and nothing this run
    // changes is kept.
    void settingsUnread(bool partly);
    // A change could not be kept on disk (no room, no permission): the first
    // of a run, and none after a file that did not read at all.
    void settingsNotSaved();
};
SharedStoreNotifier *sharedStoreNotifier();

} // namespace velmorant
