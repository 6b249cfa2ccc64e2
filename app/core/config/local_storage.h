#pragma once

#include "env.h"

#include <velmorant/embedder/services.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

namespace velmorant {

class Box;

// The key texts of the client, unwrapped from the key-material file: a JSON
// object holding, under each getter's name, the four base64 pieces of its
// wrapped text, and under "appConfigBoxKey" the key of the old settings box.
// No key stands in the program; a file that is missing or malformed gives empty
// key texts (and a debug line). The file last read is kept with its unwrapped
// texts until its path, size, modification time or file identity changes (a
// rewrite in place that keeps the size within the file system's clock tick
// goes unnoticed; a replaced file never does).
class KeyProvider {
public:
    static constexpr const char *kPathVariable = testHookVariable(TestHook::KeyMaterial);

    KeyProvider(); // reads the file at keyMaterialPath()
    explicit KeyProvider(const QString &path);

    QString getSuperKey() const;
    QString ENCRYPT_KEY() const;
    QString ENCRYPT_KEY_IV() const;
    QString ENCRYPT_KEY_TOKEN() const;
    QString ENCRYPT_KEY_IV_TOKEN() const;
    QString ENCRYPT_KEY_CONFIG() const;
    // The 32-character key of the old "appConfig" box.
    QString appConfigBoxKey() const;

    // The path of the test hook KeyMaterial, else the default.
    static QString keyMaterialPath();
    // assets/config/key_material.json in the folder of the library.
    static QString defaultKeyMaterialPath();

    struct Material;

private:
    QString unwrapped(const std::string &name) const;

    std::shared_ptr<const Material> m_material;
};

// The local stores: the boxes in the documents folder and the preferences
// service of the host. Opened once by init, before anything reads a setting.
class LocalStorageProvider {
public:
    static inline std::shared_ptr<Box> appBox;            // the old settings, encrypted; gone after migration
    static inline std::shared_ptr<Box> notificationsBox;
    static inline std::shared_ptr<Box> directedDomainBox; // one DomainRule JSON text per domain
    static inline std::shared_ptr<embedder::PreferencesService> prefs;

    // Opens the boxes and the preferences, then migrates the old settings box.
    static QCoro::Task<void> init();
};

} // namespace velmorant
