// For app tests: the settings store opened over in-memory preferences and a temporary
// documents folder, with test key material.
#pragma once

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/dependency_container.h"
#include "core/plugin_port/platform.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/process_records.h"
#include "data/datastores/local/session.h"
#include "data/datastores/local/shared_store.h"

#include "support/child_processes.h"
#include "support/fake_platform_services.h"
#include "support/spin.h"
#include "support/task_runner.h"
#include "support/test_key_material.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velmorant::testing {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messenger.publishService(prefs);
        messenger.publishService(directories);
        Platform::attach(&messenger, nullptr);
        CommandsUnix::setAdminPassword(&session);
        CommandsUnix::setRecords(&records);
    }
    void TearDown() override
    {
        // Commands a test left running on their own end before the store goes.
        waitForChildProcesses();
        // A password or token change still on its way to the secret store ends first too.
        spinUntil([] { return SharedStore::secretsSettled(); });
        Platform::detach();
        LocalStorageProvider::appBox.reset();
        LocalStorageProvider::notificationsBox.reset();
        LocalStorageProvider::directedDomainBox.reset();
        LocalStorageProvider::prefs.reset();
        DependencyContainer::reset();
        CommandsUnix::setAdminPassword(nullptr);
        CommandsUnix::setRecords(nullptr);
    }

    void open() { runTask(LocalStorageProvider::init()); }

    QString documents() const { return directories->documentsDirectory(); }
    QString stored(const QString &key) const { return prefs->getString(key).value_or(QStringLiteral("<absent>")); }

    // Writes the old settings box as an earlier version left it.
    void writeOldBox(const std::map<QString, QString> &values)
    {
        auto box = Box::open(documents(), QStringLiteral("appConfig"), TestKeys::appConfigBoxKey().toLatin1());
        for (const auto &[key, value] : values)
            ASSERT_TRUE(box->put(key, value));
    }

    ScopedKeyMaterial keys;
    QTemporaryDir root;
    std::shared_ptr<FakePreferences> prefs = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeDirectories> directories = std::make_shared<FakeDirectories>(root.path());
    embedder::Messenger messenger;
    // A fresh session per test, read from this test's store at first use;
    // the command layer gives sudo its password.
    Session session;
    // Fresh process records per test, handed to the command layer; the
    // controllers a test makes get them too.
    ProcessRecords records;
};

} // namespace velmorant::testing
