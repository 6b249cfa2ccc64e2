#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace velmorant {

// The assets shipped beside the library: an asset key such as
// "assets/languages/en.json" is a path under the bundle's root folder, and
// "assets/AssetManifest.json" lists every key, in the order it was written.
class AssetBundle {
public:
    // The folder the library was loaded from (looked up at the first call).
    static QString libraryFolder();
    // For a program that links the library's objects into itself: where the
    // library and its bundle stand instead. Empty looks it up again.
    static void setLibraryFolder(const QString &folder);
    // The bundle's root: the library's folder unless a test points it elsewhere.
    static QString root();
    static void setRoot(const QString &folder); // empty restores the default

    static QString path(const QString &key);

    // Throw std::runtime_error when the asset cannot be read.
    static QCoro::Task<QByteArray> load(QString key);
    // The manifest's keys in their written order.
    static QCoro::Task<QStringList> loadManifestKeys();
};

} // namespace velmorant
