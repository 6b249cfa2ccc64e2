// The administrator password in the system's secret store, over the real
// preferences file, session after session: a session is a fresh store object
// over the same file, opened as at start.
#include "core/config/local_storage.h"
#include "core/dependency_container.h"
#include "core/plugin_port/platform.h"
#include "core/utils/cipher.h"
#include "data/datastores/local/secret_store.h"
#include "data/datastores/local/shared_store.h"
#include "services/preferences_plugin.h"

#include "support/fake_platform_services.h"
#include "support/secret_service.h"
#include "support/spin.h"
#include "support/task_runner.h"
#include "support/test_key_material.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace velmorant;
using velmorant::testing::PrivateSecretService;
using velmorant::testing::runTask;

namespace {

class SudoPassStore : public ::testing::Test {
protected:
    using Keyring = PrivateSecretService::Keyring;

    void SetUp() override { messenger.publishService(directories); }
    void TearDown() override
    {
        endSession();
        service.reset();
    }

    // Empty when the secret service asked for runs, else why not.
    QString use(Keyring keyring)
    {
        service.reset();
        service.emplace(keyring);
        return service->skipReason();
    }

    void startSession()
    {
        endSession();
        prefs = std::make_shared<host::PreferencesFileStore>(prefsPath());
        messenger.publishService(prefs);
        Platform::attach(&messenger, nullptr);
        runTask(LocalStorageProvider::init());
    }
    void endSession()
    {
        Platform::detach();
        LocalStorageProvider::appBox.reset();
        LocalStorageProvider::notificationsBox.reset();
        LocalStorageProvider::directedDomainBox.reset();
        LocalStorageProvider::prefs.reset();
        prefs.reset();
        DependencyContainer::reset();
    }

    QString prefsPath() const { return root.filePath(QStringLiteral("shared_preferences.json")); }
    QByteArray fileText() const
    {
        QFile file(prefsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    velmorant::testing::ScopedKeyMaterial keys;
    QTemporaryDir root;
    std::shared_ptr<velmorant::testing::FakeDirectories> directories =
        std::make_shared<velmorant::testing::FakeDirectories>(root.path());
    std::shared_ptr<host::PreferencesFileStore> prefs;
    embedder::Messenger messenger;
    std::optional<PrivateSecretService> service;
};

const QString kPassword = QStringLiteral("pässwörd \"✓\" 密码 $(id)");

} // namespace

TEST_F(SudoPassStore, KeptInTheSecretStoreForTheNextSessionAndRemovedAtSignOut)
{
    if (const QString why = use(Keyring::running); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const struct {
        const char *name;
        bool signOut; // clearCache without keeping the identities: sign-out and the tray's "clear cache"
    } cases[] = {{"cache cleared, sign-in kept", false}, {"sign-out or clear cache", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSession();
        EXPECT_EQ(SharedStore::getSudoPass(), QString());
        runTask(SharedStore::setSudoPass(kPassword));
        runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("fa"))); // the file is written
        EXPECT_FALSE(fileText().isEmpty());
        EXPECT_FALSE(fileText().contains("sudoPassKey"));

        startSession();
        EXPECT_EQ(SharedStore::getSudoPass(), kPassword) << "read back from the secret store";
        runTask(SharedStore::clearCache(!c.signOut));
        EXPECT_EQ(SharedStore::getSudoPass(), c.signOut ? QString() : kPassword);

        startSession();
        EXPECT_EQ(SharedStore::getSudoPass(), c.signOut ? QString() : kPassword);
        EXPECT_EQ(runTask(SecretStore::read(QStringLiteral("sudoPassKey"))).outcome,
                  c.signOut ? SecretStore::Outcome::absent : SecretStore::Outcome::done);
        runTask(SharedStore::setSudoPass(QString())); // an empty value removes it
        EXPECT_EQ(runTask(SecretStore::read(QStringLiteral("sudoPassKey"))).outcome, SecretStore::Outcome::absent);
    }
}

// An earlier version kept it in the preferences file, AES under the bundle's
// fixed key: read once, then gone from the file, kept only where it is safe.
TEST_F(SudoPassStore, AnOldValueLeavesThePreferencesFileAtTheFirstStart)
{
    const struct {
        const char *name;
        Keyring keyring;
        QString nextSession; // what the session after the move finds
    } cases[] = {{"without a secret store: this session only", Keyring::none, QString()},
                 {"with one", Keyring::running, kPassword}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (const QString why = use(c.keyring); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto old = SharedStore::encryptValue(kPassword, SharedStore::KeyPair::settings);
        ASSERT_TRUE(old);
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("{\"currentLanguage\":\"tr\",\"sudoPassKey\":\"%1\"}").arg(*old).toUtf8());
        }

        startSession();
        EXPECT_EQ(SharedStore::getSudoPass(), kPassword);
        EXPECT_FALSE(fileText().contains("sudoPassKey"));
        EXPECT_FALSE(fileText().contains(old->toUtf8()));
        EXPECT_TRUE(fileText().contains("\"tr\"")) << "the other settings stay";

        startSession();
        EXPECT_EQ(SharedStore::getSudoPass(), c.nextSession);
        runTask(SharedStore::setSudoPass(QString()));
    }
}

// The bearer token goes where the administrator password goes when a secret
// store runs; without one the file keeps it, under a nonce of its own. An
// earlier version's token in the file reads at the first start either way.
TEST_F(SudoPassStore, TheTokenLivesInTheSecretStoreWhereOneRunsElseInTheFile)
{
    using velmorant::testing::TestKeys;
    const QByteArray oldToken =
        cipher::aesCtr(TestKeys::tokenKey().toUtf8(), TestKeys::tokenIv().toUtf8(), cipher::pkcs7Pad("tok-old"))
            .value_or(QByteArray())
            .toHex();
    const auto inSecretStore = [] { return runTask(SecretStore::read(QStringLiteral("tokenKey"))); };
    for (const Keyring keyring : {Keyring::none, Keyring::running}) {
        const bool served = keyring == Keyring::running;
        SCOPED_TRACE(served ? "with a secret store" : "without one");
        if (const QString why = use(keyring); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{\"currentLanguage\":\"tr\",\"tokenKey\":\"" + oldToken + "\"}");
        }
        if (served) { // kept by an earlier run; the file's is newer
            ASSERT_EQ(runTask(SecretStore::write(QStringLiteral("tokenKey"), QStringLiteral("tok-stale"))),
                      SecretStore::Outcome::done);
        }

        startSession();
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-old"));
        EXPECT_FALSE(fileText().contains(oldToken));
        EXPECT_EQ(fileText().contains("\"tokenKey\":\"v2:"), !served);
        if (served) {
            EXPECT_EQ(inSecretStore().text, QStringLiteral("tok-old"));
        }

        SharedStore::setEncryptedToken(QStringLiteral("tok-new"));
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-new")) << "read back at once";
        ASSERT_TRUE(velmorant::testing::spinUntil([] { return SharedStore::secretsSettled(); }));
        runTask(SharedStore::set(QStringLiteral("currentLanguage"), QStringLiteral("fa")));
        EXPECT_EQ(fileText().contains("tokenKey"), !served);

        startSession();
        EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-new"));
        runTask(SharedStore::clearUserIdentity(true)); // sign-out
        EXPECT_EQ(SharedStore::getEncryptedToken(), QString());

        startSession();
        EXPECT_EQ(SharedStore::getEncryptedToken(), QString());
        EXPECT_FALSE(fileText().contains("tokenKey"));
        if (served) {
            EXPECT_EQ(inSecretStore().outcome, SecretStore::Outcome::absent);
        }
    }
}
