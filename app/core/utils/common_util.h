#pragma once

#include "env.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

inline constexpr const char *kEngineFolderVariable = testHookVariable(TestHook::EngineFolder);

// Where the package installs the engines on macOS: root-owned and closed to
// others from "/" down, as a start as root requires. Not the application
// bundle: /Applications is root:admin 0775, so any administrator account's
// programs could change an engine below it.
inline constexpr const char *kPackagedEngineFolder = "/Library/Application Support/Velmorant/engines";

// The engine folder: on macOS the package's (kPackagedEngineFolder); elsewhere
// (this build's Linux stand-in for the platform) the bundle's "assets/macos"
// beside the library; never the copy under the home folder, which the user's
// programs can change; in a build with test hooks, the hook EngineFolder when
// it is set (the engines the build made).
QString installedEngineFolder();

// Copies every shipped macOS asset into the install folder under the home
// folder, records the engine folder (installedEngineFolder) and exports the
// install folder to an administrator shell.
// When every shipped asset and its installed copy are as the last installation
// recorded them (sizes, times and file identities, with the shipped bytes'
// digest, kept in the settings), it only records the engine folder if that
// changed: nothing is read, written or started.
// Throws when the asset manifest cannot be loaded; later failures are printed.
// The shell is started with `startAsAdministrator` (the command layer's start
// under sudo, handed down by the root): the process, or null when it did not start.
using AdministratorStart = std::function<QCoro::Task<QPointer<QProcess>>(QStringList arguments)>;
QCoro::Task<void> moveAssetFileToCorrectPath(AdministratorStart startAsAdministrator);

// How many installations have ended in this process.
int endedAssetInstallations();

// Writes one asset to the path unless a file of the same length is there (and
// is not known, by `installedDigest`, to hold other bytes), then makes it
// executable. Gives the SHA-256 digest of the asset's bytes; a known
// `shippedDigest` spares reading them when nothing needs writing.
QCoro::Task<QByteArray> writeAssetToNative(QString assetKey, QString targetPath,
                                           std::optional<QByteArray> installedDigest = std::nullopt,
                                           std::optional<QByteArray> shippedDigest = std::nullopt);

} // namespace velmorant
