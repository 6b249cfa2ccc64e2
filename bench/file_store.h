// The library's settings store opened over a real preferences file in a
// temporary folder, with test key material: where the cache write and the
// setting writes are timed.
#pragma once

#include "core/config/local_storage.h"
#include "core/plugin_port/platform.h"
#include "services/preferences_plugin.h"

#include "support/fake_platform_services.h"
#include "support/no_session_bus.h"
#include "support/task_runner.h"
#include "support/test_key_material.h"

#include <QTemporaryDir>

#include <memory>

namespace velmorant::bench {

class FileStore {
public:
    FileStore()
    {
        testing::leaveTheDesktopSessionBusAlone();
        m_messenger.publishService(prefs);
        m_messenger.publishService(m_directories);
        Platform::attach(&m_messenger, nullptr);
        testing::runTask(LocalStorageProvider::init());
    }
    ~FileStore() { Platform::detach(); }
    FileStore(const FileStore &) = delete;
    FileStore &operator=(const FileStore &) = delete;

private:
    testing::ScopedKeyMaterial m_keys;
    QTemporaryDir m_root;

public:
    const QString path = m_root.filePath(QStringLiteral("prefs.json"));
    const std::shared_ptr<host::PreferencesFileStore> prefs = std::make_shared<host::PreferencesFileStore>(path);

private:
    std::shared_ptr<testing::FakeDirectories> m_directories = std::make_shared<testing::FakeDirectories>(m_root.path());
    embedder::Messenger m_messenger;
};

} // namespace velmorant::bench
