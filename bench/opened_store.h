// The library's settings store opened as the program opens it at start, over
// in-memory preferences and a temporary documents folder, with the shipped key
// material of the build; the library's debug print kept quiet.
#pragma once

#include "core/config/local_storage.h"
#include "core/plugin_port/platform.h"

#include "support/fake_platform_services.h"
#include "support/no_session_bus.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <memory>

namespace velmorant::bench {

class OpenedStore {
public:
    OpenedStore()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        testing::leaveTheDesktopSessionBusAlone();
        // The shipped key material beside the built library, wherever this program is.
        if (!qEnvironmentVariableIsSet(KeyProvider::kPathVariable))
            qputenv(KeyProvider::kPathVariable, VELMORANT_BUILD_DIR "/lib/assets/config/key_material.json");
        m_messenger.publishService(m_prefs);
        m_messenger.publishService(m_directories);
        Platform::attach(&m_messenger, nullptr);
        testing::runTask(LocalStorageProvider::init());
    }
    ~OpenedStore() { Platform::detach(); }
    OpenedStore(const OpenedStore &) = delete;
    OpenedStore &operator=(const OpenedStore &) = delete;

private:
    QTemporaryDir m_root;
    std::shared_ptr<testing::FakePreferences> m_prefs = std::make_shared<testing::FakePreferences>();
    std::shared_ptr<testing::FakeDirectories> m_directories = std::make_shared<testing::FakeDirectories>(m_root.path());
    embedder::Messenger m_messenger;
};

} // namespace velmorant::bench
