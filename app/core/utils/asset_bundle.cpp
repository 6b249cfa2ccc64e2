/*
 * Resolves asset keys to files under a root folder and reads them: the root is a test override
 * when set, else the loaded library's folder found through dladdr and cached. load returns an
 * asset's bytes and loadManifestKeys the manifest's top-level keys, both throwing
 * std::runtime_error when reading fails.
 */
#include "asset_bundle.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <stdexcept>

namespace velmorant {

namespace {

// Empty means no override; root() then falls back to libraryFolder().
QString &overriddenRoot()
{
    static QString folder;
    return folder;
}

QByteArray readAsset(const QString &key)
{
    QFile file(AssetBundle::path(key));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot load the asset " + key.toStdString());
    return file.readAll();
}

QString &libraryFolderSlot()
{
    static QString folder;
    return folder;
}

QString loadedFromFolder()
{
    // Any object of the library tells where the library was loaded from.
    static const char anchor = 0;
    Dl_info info{};
    // Without a resolvable file name the working directory is used.
    if (dladdr(&anchor, &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

} // namespace

QString AssetBundle::libraryFolder()
{
    // Looked up once: the library does not move while it is loaded.
    QString &folder = libraryFolderSlot();
    // An empty slot, including after setLibraryFolder with an empty text, triggers a fresh lookup.
    if (folder.isEmpty())
        folder = loadedFromFolder();
    return folder;
}

void AssetBundle::setLibraryFolder(const QString &folder)
{
    libraryFolderSlot() = folder;
}

QString AssetBundle::root()
{
    return overriddenRoot().isEmpty() ? libraryFolder() : overriddenRoot();
}

void AssetBundle::setRoot(const QString &folder)
{
    overriddenRoot() = folder;
}

QString AssetBundle::path(const QString &key)
{
    return QDir(root()).filePath(key);
}

QCoro::Task<QByteArray> AssetBundle::load(QString key)
{
    co_return readAsset(key);
}

QCoro::Task<QStringList> AssetBundle::loadManifestKeys()
{
    const QByteArray text = readAsset(QStringLiteral("assets/AssetManifest.json"));
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the object
    // check below; ordered_json keeps the file's key order.
    const auto manifest = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!manifest.is_object())
        throw std::runtime_error("the asset manifest is not a JSON object");
    QStringList keys;
    for (const auto &entry : manifest.items())
        keys << QString::fromStdString(entry.key());
    co_return keys;
}

} // namespace velmorant
