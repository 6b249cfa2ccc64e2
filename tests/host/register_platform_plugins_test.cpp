/*
 * Tests the host function that registers platform plugins, by passing it a registry that records
 * each requested key and hands out registrars which all share one messenger and one widget. The
 * first test checks the exact order of the fourteen keys, that no key repeats, and that the host
 * keeps no registrar after the call. The second test looks up services on the shared messenger
 * afterwards. The third test uses the database service to check that arguments are bound rather
 * than pasted into the SQL, and that bad SQL reports an error.
 */
#include "register_platform_plugins.h"

#include <velmorant/embedder/services.h>

#include <gtest/gtest.h>

#include <QWidget>

using namespace velmorant;

namespace {

// Only returns the pointers it was built with and owns neither of them, so the registry that built
// it must outlive it.
class RecordingRegistrar : public embedder::PluginRegistrar {
public:
    RecordingRegistrar(embedder::Messenger *messenger, QWidget *view) : m_messenger(messenger), m_view(view) {}
    embedder::Messenger *messenger() override { return m_messenger; }
    QWidget *view() override { return m_view; }

private:
    embedder::Messenger *m_messenger;
    QWidget *m_view;
};

// Records every key in request order and keeps only weak references to the registrars it hands
// out, so a test can tell whether anyone else still holds one.
class RecordingRegistry : public embedder::PluginRegistry {
public:
    std::shared_ptr<embedder::PluginRegistrar> registrarForPlugin(const QString &key) override
    {
        keys << key;
        // Every registrar points at the same messenger and view, so services registered through
        // any of them land on the single messenger the tests query.
        auto registrar = std::make_shared<RecordingRegistrar>(&messenger, &view);
        // A weak_ptr does not extend lifetime: once the caller drops its shared_ptr, this entry
        // expires.
        handedOut.push_back(registrar);
        return registrar;
    }
    QStringList keys;
    std::vector<std::weak_ptr<embedder::PluginRegistrar>> handedOut;
    embedder::Messenger messenger;
    QWidget view;
};

} // namespace

TEST(RegisterPlatformPlugins, AsksForFourteenRegistrarsOnceEachInTableOrder)
{
    RecordingRegistry registry;
    host::registerPlatformPlugins(&registry);
    const QStringList expected{"ConnectivityPlugin",     "DeviceInfoPlugin",   "LocalNotificationsPlugin",
                               "AlertDialogPlugin",      "PackageInfoPlugin",  "DirectoriesPlugin",
                               "AnimationRuntimePlugin", "ScreenInfoPlugin",   "CrashReportingPlugin",
                               "PreferencesPlugin",      "DatabasePlugin",     "TrayPlugin",
                               "UrlLauncherPlugin",      "WindowControlPlugin"};
    EXPECT_EQ(registry.keys, expected);
    EXPECT_EQ(registry.keys.size(), 14);
    // Fourteen keys collapsing to a set of fourteen means no plugin asked for a registrar twice.
    EXPECT_EQ(QSet<QString>(registry.keys.begin(), registry.keys.end()).size(), 14) << "keys are distinct";
    // The registry holds only weak_ptrs, so an unexpired entry here would mean the host kept its
    // own shared_ptr to a registrar.
    for (const auto &registrar : registry.handedOut)
        EXPECT_TRUE(registrar.expired()) << "the host keeps no registrar";
}

TEST(RegisterPlatformPlugins, EveryChannelServiceIsReachableAfterwards)
{
    RecordingRegistry registry;
    host::registerPlatformPlugins(&registry);
    const auto &m = registry.messenger;
    EXPECT_NE(m.service<embedder::ConnectivityService>(), nullptr);
    EXPECT_NE(m.service<embedder::DeviceInfoService>(), nullptr);
    EXPECT_NE(m.service<embedder::LocalNotificationsService>(), nullptr);
    EXPECT_NE(m.service<embedder::AlertDialogService>(), nullptr);
    EXPECT_NE(m.service<embedder::DirectoriesService>(), nullptr);
    EXPECT_NE(m.service<embedder::ScreenInfoService>(), nullptr);
    EXPECT_NE(m.service<embedder::CrashReportingService>(), nullptr);
    EXPECT_NE(m.service<embedder::PreferencesService>(), nullptr);
    EXPECT_NE(m.service<embedder::DatabaseService>(), nullptr);
    EXPECT_NE(m.service<embedder::TrayService>(), nullptr);
    EXPECT_NE(m.service<embedder::UrlLauncherService>(), nullptr);
    EXPECT_NE(m.service<embedder::WindowControlService>(), nullptr);
    // Package info is checked beyond existence: its version string must not be empty.
    auto package = m.service<embedder::PackageInfoService>();
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->version().isEmpty());
}

TEST(RegisterPlatformPlugins, DatabaseServiceBindsArgumentsInsteadOfSplicingThem)
{
    RecordingRegistry registry;
    host::registerPlatformPlugins(&registry);
    auto db = registry.messenger.service<embedder::DatabaseService>();
    // Success is a non-negative handle, and that handle is passed to every later call.
    const int handle = db->openDatabase(QStringLiteral(":memory:"));
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(db->execute(handle, QStringLiteral("CREATE TABLE cache (key TEXT, path TEXT)"), {}));
    // The value carries a quote, a semicolon and a comment marker, so the table would not survive
    // if it were spliced into the statement text.
    const QString hostile = QStringLiteral("x'); DROP TABLE cache; --");
    // The placeholders take the argument list in order: the first value goes to key, the second to
    // path.
    ASSERT_TRUE(db->execute(handle, QStringLiteral("INSERT INTO cache VALUES (?, ?)"), {hostile, QStringLiteral("/p")}));
    QList<embedder::SqlRow> rows;
    ASSERT_TRUE(db->execute(handle, QStringLiteral("SELECT key, path FROM cache"), {}, &rows));
    ASSERT_EQ(rows.size(), 1);
    // Reading the key back byte for byte proves the value was bound as data; the single row also
    // shows that the table survived.
    EXPECT_EQ(rows[0].value(QStringLiteral("key")).toString(), hostile);
    QString error;
    // Malformed SQL makes execute return false and fill the error string; the null rows pointer
    // asks for no results.
    EXPECT_FALSE(db->execute(handle, QStringLiteral("SELECT nonsense FROM"), {}, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    db->closeDatabase(handle);
}
