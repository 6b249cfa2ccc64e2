#include "core/utils/common_util.h"

#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/run_command.h"
#include "data/datastores/local/shared_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace velmorant {

QString getApiWithFlavor(Flavor flavor, const QString &remoteBase)
{
    const QString suffix = QStringLiteral("/") + QLatin1String(kApiVersion) + QStringLiteral("/client");
    if (!remoteBase.isEmpty())
        return QStringLiteral("https://") + remoteBase + suffix;
    const auto &urls = AppEnvironments::BASE_URLS();
    const int index = static_cast<int>(flavor);
    if (index <= 1)
        return QStringLiteral("https://") + urls.at(0).domain + suffix;
    if (index <= 3)
        return QStringLiteral("https://") + urls.at(1).domain + suffix;
    return QStringLiteral("http://") + urls.at(2).domain + suffix;
}

LanguageLocale lngToLocale()
{
    const QString language = SharedStore::getLanguage();
    for (const LanguageLocale *locale : {&languageFa, &languageEn, &languageAr, &languageEs, &languageZi, &languageTu})
        if (language == locale->languageCode)
            return *locale;
    return languageEn;
}

QCoro::Task<QString> getDeviceName()
{
    try {
        const QString name = Platform::service<embedder::DeviceInfoService>()->modelName();
        if (!name.isEmpty())
            co_return name;
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("getDeviceName: ") + QString::fromUtf8(error.what()));
    }
    co_return QStringLiteral("MacOS");
}

QCoro::Task<bool> checkWindowsIsOlderThan10()
{
    for (const char *older : {"windows 8", "windows 8.1", "windows vista", "windows 7"}) {
        const QString name = (co_await getDeviceName()).toLower();
        if (name.contains(QLatin1String(older)))
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> writeAssetToNative(QString assetKey, QString targetPath)
{
    const QByteArray bytes = co_await AssetBundle::load(assetKey);
    const QFileInfo existing(targetPath);
    // Same length counts as the same file: the content is not compared.
    if (existing.isFile() && existing.size() == bytes.size())
        co_return;
    // A new file renamed over the old one: an engine that still runs keeps its copy.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + targetPath.toStdString() + ": " +
                                 file.errorString().toStdString());
    const QStringList chmodArguments{QStringLiteral("+x"), targetPath};
    co_await runCommand(QStringLiteral("chmod"), chmodArguments);
}

namespace {

QCoro::Task<void> copyAsset(QString key, QString target)
{
    try {
        co_await writeAssetToNative(key, target);
    } catch (const std::exception &error) {
        appPrint(QString::fromUtf8(error.what()));
    }
}

} // namespace

QString engineFolderFor(const QString &installFolder)
{
    const QString setting = qEnvironmentVariable(kEngineFolderVariable);
    return setting.isEmpty() ? installFolder : setting;
}

QCoro::Task<void> moveAssetFileToCorrectPath()
{
    QStringList macosKeys;
    for (const QString &key : co_await AssetBundle::loadManifestKeys())
        if (key.contains(QLatin1String("/macos/")))
            macosKeys << key;

    try {
        const QStringList homeArguments{QStringLiteral("-c"), QStringLiteral("echo $HOME")};
        const CommandResult home = co_await runCommand(QStringLiteral("bash"), homeArguments);
        const QString homeFolder = home.standardOutput.trimmed();
        // Without a home folder the copies would land in the system's own folders.
        if (homeFolder.isEmpty())
            throw std::runtime_error("the home folder is unknown");
        const QString installFolder = homeFolder + QLatin1String(kAssetInstallFolder);
        if (!QFileInfo::exists(installFolder + QStringLiteral("/xray"))) {
            // No parent option: an existing folder only makes mkdir complain, the other is still made.
            const QStringList folders{homeFolder + QStringLiteral("/Applications"), installFolder};
            co_await runCommand(QStringLiteral("mkdir"), folders);
        }

        for (const QString &key : macosKeys) {
            const QString name = key.section(QLatin1Char('/'), -1);
            if (name.startsWith(QLatin1Char('.')))
                continue;
            copyAsset(key, installFolder + QStringLiteral("/") + name);
        }

        SharedStore::setIntegrationPath(engineFolderFor(installFolder));

        // The folder travels as a positional argument: its name is never read as shell text.
        const QStringList exportArguments{QStringLiteral("-S"), QStringLiteral("bash"), QStringLiteral("-c"),
                                          QStringLiteral("export XRAY_LOCATION_ASSET=\"$1\""), QStringLiteral("bash"),
                                          installFolder};
        co_await CommandsUnix::startNewProcessTerminal(exportArguments);
    } catch (const std::exception &error) {
        appPrint(QString::fromUtf8(error.what()));
    }
}

} // namespace velmorant
