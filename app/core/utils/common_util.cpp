#include "core/utils/common_util.h"

#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/cmd/run_command.h"
#include "data/datastores/local/shared_store.h"

#include "core/utils/file_stamp.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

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
        appPrint(logAccount(), QStringLiteral("getDeviceName: ") + QString::fromUtf8(error.what()));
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

QCoro::Task<QByteArray> writeAssetToNative(QString assetKey, QString targetPath,
                                           std::optional<QByteArray> installedDigest,
                                           std::optional<QByteArray> shippedDigest)
{
    const QFileInfo existing(targetPath);
    // Same length counts as the same file, unless the installed copy is known to hold other content.
    const auto inPlace = [&](qint64 size, const QByteArray &digest) {
        return existing.isFile() && existing.size() == size && !(installedDigest && *installedDigest != digest);
    };
    // The shipped digest known: an engine in place costs no read of megabytes.
    if (shippedDigest && inPlace(QFileInfo(AssetBundle::path(assetKey)).size(), *shippedDigest))
        co_return *shippedDigest;
    // Megabytes to read and hash: each engine in a turn of the loop of its own,
    // so the window keeps painting and taking input between them.
    const std::chrono::milliseconds nextTurn(0);
    co_await QCoro::sleepFor(nextTurn);
    const QByteArray bytes = co_await AssetBundle::load(assetKey);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (inPlace(bytes.size(), digest))
        co_return digest;
    // A new file renamed over the old one: an engine that still runs keeps its copy.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + targetPath.toStdString() + ": " + file.errorString().toStdString());
    const QStringList chmodArguments{QStringLiteral("+x"), targetPath};
    co_await runCommand(QStringLiteral("chmod"), chmodArguments);
    co_return digest;
}

namespace {

// The settings key of what the last installation left in the install folder.
constexpr const char *kInstalledAssetsKey = "installedAssets";

// One installed asset: the shipped file and its installed copy as they were
// when the copy was made or checked, and the digest of the shipped bytes.
struct InstalledAsset {
    FileStamp shipped;
    FileStamp installed;
    QByteArray digest;
};

using InstalledAssets = std::map<QString, InstalledAsset>; // by file name

nlohmann::ordered_json stampJson(const FileStamp &stamp)
{
    return nlohmann::ordered_json::array({stamp.device, stamp.inode, stamp.size, stamp.modifiedNs});
}

std::optional<FileStamp> stampFromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_array() || json.size() != 4
        || !std::all_of(json.begin(), json.end(), [](const auto &v) { return v.is_number_integer(); }))
        return std::nullopt;
    return FileStamp{json[0].get<std::uint64_t>(), json[1].get<std::uint64_t>(), json[2].get<std::int64_t>(),
                     json[3].get<std::int64_t>()};
}

// The record of the installation into this folder; empty when there is none
// or it is damaged (everything is then checked again).
InstalledAssets readInstalledAssets(const QString &installFolder)
{
    InstalledAssets assets;
    const auto json = nlohmann::ordered_json::parse(
        SharedStore::get(QLatin1String(kInstalledAssetsKey), QString())->toStdString(), nullptr, false);
    if (!json.is_object() || json.value("folder", std::string()) != installFolder.toStdString())
        return assets;
    const auto entries = json.find("assets");
    if (entries == json.end() || !entries->is_object())
        return assets;
    for (const auto &[name, entry] : entries->items()) {
        if (!entry.is_object())
            continue;
        const auto shipped = stampFromJson(entry.value("shipped", nlohmann::ordered_json()));
        const auto installed = stampFromJson(entry.value("installed", nlohmann::ordered_json()));
        const std::string digest = entry.value("sha256", std::string());
        if (shipped && installed && !digest.empty())
            assets[QString::fromStdString(name)] = {*shipped, *installed,
                                                    QByteArray::fromHex(QByteArray::fromStdString(digest))};
    }
    return assets;
}

QCoro::Task<void> storeInstalledAssets(QString installFolder, InstalledAssets assets)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto &[name, asset] : assets)
        entries[name.toStdString()] = {{"shipped", stampJson(asset.shipped)},
                                       {"installed", stampJson(asset.installed)},
                                       {"sha256", asset.digest.toHex().toStdString()}};
    const nlohmann::ordered_json json = {{"folder", installFolder.toStdString()}, {"assets", entries}};
    co_await SharedStore::set(QLatin1String(kInstalledAssetsKey), QString::fromStdString(json.dump()));
}

// One asset to install: its key, the shipped file and the target.
struct AssetCopy {
    QString name;
    QString key;
    QString target;
};

// True when the shipped file and its installed copy are both as recorded:
// the copy is then known to be the same without reading either.
bool unchangedSince(const AssetCopy &copy, const InstalledAsset &recorded)
{
    return fileStampOf(AssetBundle::path(copy.key)) == recorded.shipped && fileStampOf(copy.target) == recorded.installed;
}

std::optional<InstalledAsset> recordOf(const AssetCopy &copy, const InstalledAssets &recorded)
{
    const auto found = recorded.find(copy.name);
    return found == recorded.end() ? std::nullopt : std::optional<InstalledAsset>(found->second);
}

// Copies one asset unless it is known to be in place; the new record entry,
// none when the copy failed.
QCoro::Task<std::optional<InstalledAsset>> copyAsset(AssetCopy copy, std::optional<InstalledAsset> recorded)
{
    try {
        if (recorded && unchangedSince(copy, *recorded))
            co_return recorded;
        const std::optional<FileStamp> shipped = fileStampOf(AssetBundle::path(copy.key));
        std::optional<QByteArray> installedDigest;
        std::optional<QByteArray> shippedDigest;
        if (recorded && fileStampOf(copy.target) == recorded->installed)
            installedDigest = recorded->digest;
        // A copied or restored home keeps the engines but not their file identities.
        if (recorded && shipped == recorded->shipped)
            shippedDigest = recorded->digest;
        const QByteArray digest = co_await writeAssetToNative(copy.key, copy.target, installedDigest, shippedDigest);
        const std::optional<FileStamp> installed = fileStampOf(copy.target);
        if (shipped && installed)
            co_return InstalledAsset{*shipped, *installed, digest};
    } catch (const std::exception &error) {
        appPrint(logStartup(), QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

QString installedEngineFolder()
{
    const QString setting = testHook(TestHook::EngineFolder);
    if (!setting.isEmpty())
        return setting;
#ifdef Q_OS_MACOS
    return QLatin1String(kPackagedEngineFolder);
#else
    return AssetBundle::path(QStringLiteral("assets/macos"));
#endif
}

namespace {

QString homeInstallFolder()
{
    return qEnvironmentVariable("HOME").trimmed() + QLatin1String(kAssetInstallFolder);
}

} // namespace

namespace {

int &endedInstallations()
{
    static int count = 0;
    return count;
}

struct CountsInstallation {
    ~CountsInstallation() { ++endedInstallations(); }
};

} // namespace

int endedAssetInstallations()
{
    return endedInstallations();
}

QCoro::Task<void> moveAssetFileToCorrectPath(AdministratorStart startAsAdministrator)
{
    const CountsInstallation counted;
    QStringList macosKeys;
    for (const QString &key : co_await AssetBundle::loadManifestKeys())
        if (key.contains(QLatin1String("/macos/")))
            macosKeys << key;

    QString installFolder;
    std::vector<AssetCopy> copies;
    std::vector<QCoro::Task<std::optional<InstalledAsset>>> running;
    try {
        // The home folder as a shell would give it, without starting one.
        const QString homeFolder = qEnvironmentVariable("HOME").trimmed();
        // Without a home folder the copies would land in the system's own folders.
        if (homeFolder.isEmpty())
            throw std::runtime_error("the home folder is unknown");
        installFolder = homeInstallFolder();
        for (const QString &key : macosKeys) {
            const QString name = key.section(QLatin1Char('/'), -1);
            if (!name.startsWith(QLatin1Char('.')))
                copies.push_back({name, key, installFolder + QStringLiteral("/") + name});
        }

        // Everything as the last installation left it: nothing to write, nothing to start.
        const InstalledAssets recorded = readInstalledAssets(installFolder);
        const QString engineFolder = installedEngineFolder();
        if (!recorded.empty() && std::all_of(copies.begin(), copies.end(), [&](const AssetCopy &copy) {
                const auto entry = recordOf(copy, recorded);
                return entry && unchangedSince(copy, *entry);
            })) {
            if (SharedStore::getIntegrationPath() != engineFolder)
                SharedStore::setIntegrationPath(engineFolder);
            co_return;
        }

        if (!QFileInfo::exists(installFolder + QStringLiteral("/xray"))) {
            // No parent option: an existing folder only makes mkdir complain, the other is still made.
            const QStringList folders{homeFolder + QStringLiteral("/Applications"), installFolder};
            co_await runCommand(QStringLiteral("mkdir"), folders);
        }

        // The copies run side by side; the steps below do not wait for them.
        for (const AssetCopy &copy : copies)
            running.push_back(copyAsset(copy, recordOf(copy, recorded)));

        SharedStore::setIntegrationPath(engineFolder);

        // The folder travels as a positional argument: its name is never read as shell text.
        const QStringList exportArguments{QStringLiteral("-S"),   QStringLiteral("bash"),
                                          QStringLiteral("-c"),   QStringLiteral("export XRAY_LOCATION_ASSET=\"$1\""),
                                          QStringLiteral("bash"), installFolder};
        co_await startAsAdministrator(exportArguments);
    } catch (const std::exception &error) {
        appPrint(logStartup(), QString::fromUtf8(error.what()));
    }

    // Recorded once every copy has ended, so that the next start can tell
    // they are in place without reading them.
    if (running.empty())
        co_return;
    InstalledAssets installed;
    for (std::size_t i = 0; i < running.size(); ++i)
        if (const std::optional<InstalledAsset> asset = co_await std::move(running[i]))
            installed[copies[i].name] = *asset;
    co_await storeInstalledAssets(installFolder, installed);
}

} // namespace velmorant
