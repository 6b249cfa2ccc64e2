#pragma once

#include "env.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorant {

// The account service's base address: the remote base host when there is one,
// else the built-in host that the flavour selects.
QString getApiWithFlavor(Flavor flavor, const QString &remoteBase);

// A locale that carries only a language code.
struct LanguageLocale {
    QString languageCode;
    bool operator==(const LanguageLocale &) const = default;
};

inline const LanguageLocale languageFa{QStringLiteral("fa")};
inline const LanguageLocale languageEn{QStringLiteral("en")};
inline const LanguageLocale languageTu{QStringLiteral("tr")};
inline const LanguageLocale languageAr{QStringLiteral("ar")};
inline const LanguageLocale languageZi{QStringLiteral("zh")};
inline const LanguageLocale languageEs{QStringLiteral("es")};

// The stored language as one of the six locales; anything else is English.
LanguageLocale lngToLocale();

// The machine's model name from the device information, "MacOS" when it has none.
QCoro::Task<QString> getDeviceName();

QCoro::Task<bool> checkWindowsIsOlderThan10();

// The folder under the home folder that receives the shipped macOS assets.
inline constexpr const char *kAssetInstallFolder = "/Applications/velmorant";

// The setting that names the engine folder in place of the install folder
// (a local run or a test points it at the engines the build made).
inline constexpr const char *kEngineFolderVariable = "VELMORANT_ENGINE_FOLDER";

// The engine folder: the setting, else the install folder that received the engines.
QString engineFolderFor(const QString &installFolder);

// Copies every shipped macOS asset into the install folder under the home
// folder, records the engine folder and exports it to an administrator shell.
// Throws when the asset manifest cannot be loaded; later failures are printed.
QCoro::Task<void> moveAssetFileToCorrectPath();

// Writes one asset to the path unless a file of the same length is there, then
// makes it executable.
QCoro::Task<void> writeAssetToNative(QString assetKey, QString targetPath);

} // namespace velmorant
