/*
 * Desktop helpers that share the stored integration path as the engine folder. They also cover
 * host lookup, direct rules for the API hosts and the language direction check. The OS icon
 * choice, the iconv library question and the renewal link come from a provider that is set once.
 */
#include "core/utils/desktop_utils.h"

#include "core/localization/localization.h"
#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"
#include "core/utils/one_provider.h"
#include "core/utils/open_link.h"
#include "core/utils/user_notices.h"
#include "data/datastores/local/shared_store.h"
#include "core/config/model/domain_rule.h"
#include "env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <utility>

namespace velmorant {

QString getCurrentExeDir()
{
    const QString folder = SharedStore::getIntegrationPath();
    // There is no fallback folder: callers must handle EngineFolderUnknown.
    if (folder.isEmpty()) {
        appPrint(logConnection(), QStringLiteral("vesk: getCurrentExeDir: none recorded"));
        throw EngineFolderUnknown();
    }
    appPrint(logConnection(),
             QStringLiteral("vesk: getCurrentExeDir:") + SharedStore::printable(SharedStore::kIntegrationPath, folder));
    return folder;
}

QString recordedEngineFolder()
{
    return SharedStore::getIntegrationPath();
}

QString getSingSrsPath()
{
    // An empty stored path gives "/".
    return SharedStore::getIntegrationPath() + QLatin1Char('/');
}

QCoro::Task<QString> getConfigPath()
{
    // The exception from getCurrentExeDir surfaces when the task is awaited.
    co_return getCurrentExeDir();
}

bool isDebugApi()
{
    return false;
}

QCoro::Task<QString> getIpFromHost(QString host, HostLookup lookup)
{
    // The lookup is passed in; the default comes from the header.
    const QHostInfo info = co_await lookup(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // The lookup's own error text wins; a successful lookup with no addresses is reported as
        // "no address".
        const QString error = info.error() != QHostInfo::NoError ? info.errorString() : QStringLiteral("no address");
        appPrint(logConnection(), QStringLiteral("Failed to lookup ") + host + QStringLiteral(": ") + error);
        co_return QString();
    }
    // Only the first address is used, in whatever order the lookup returned them.
    co_return info.addresses().first().toString();
}

std::vector<DomainRule> appDomainRules()
{
    std::vector<DomainRule> rules;
    // One rule per BASE_URLS entry, in their order; duplicate hosts are kept.
    for (const AppDomain &domain : AppEnvironments::BASE_URLS())
        rules.push_back(DomainRule{domain.domain, true, false});
    return rules;
}

QStringList prepareAppDomainForGeoSitesDomainRule()
{
    QStringList rules;
    for (const DomainRule &rule : appDomainRules())
        rules << rule.toStringJson();
    return rules;
}

bool isLanguageRTL()
{
    const QString language = SharedStore::getLanguage();
    // Exact match only, so a code such as "fa_IR" is not treated as right to left.
    return language == QLatin1String("fa") || language == QLatin1String("ar");
}

QString getOSImage(const std::optional<QString> &deviceName, const std::optional<QString> &deviceSystem)
{
    static const std::array<std::pair<const char *, const char *>, 4> icons{{
        {"macos", "assets/images/macos.png"},
        {"linux", "assets/images/linux.png"},
        {"windows", "assets/images/windows.png"},
        {"ios", "assets/images/ios.png"},
    }};
    // Lower-casing lets "MacOS" match "macos".
    const QString name = deviceName.value_or(QString()).toLower();
    const QString system = deviceSystem.value_or(QString()).toLower();
    // The word order decides ties: a system of "macOS" beats a name containing "Linux". Anything
    // unmatched, including both values absent, falls back to the Android icon.
    for (const auto &[word, icon] : icons) {
        if (name.contains(QLatin1String(word)) || system.contains(QLatin1String(word)))
            return QLatin1String(icon);
    }
    return QStringLiteral("assets/images/android.png");
}

bool checkIconvInstalled(const IconvPaths &paths)
{
    // Without the system library, the engine folder is left untouched.
    if (!QFileInfo::exists(paths.systemLibrary))
        return false;
    const QString engines = SharedStore::getIntegrationPath();
    const QString leftover = engines + QStringLiteral("/libiconv.2.dylib");
    // The empty-path guard keeps the call from deleting "/libiconv.2.dylib" at the root.
    if (!engines.isEmpty() && QFileInfo::exists(leftover))
        QFile::remove(leftover);
    return true;
}

namespace {

// "Cannot be installed from this copy" stays true while the files it was
// found with are unchanged: the answer is kept with their digests, and a new
// shipped file asks again.
const QString kIconvUnavailableKey = QStringLiteral("iconvUnavailableForCopy");

bool iconvKnownUnavailable(const IconvPaths &paths)
{
    const std::optional<QString> answered = SharedStore::get(kIconvUnavailableKey);
    // A changed fingerprint no longer matches, so the question comes back.
    return answered && *answered == iconvCopyFingerprint(paths);
}

QCoro::Task<void> rememberIconvUnavailable(QString fingerprint)
{
    // The fingerprint is taken by value, so it outlives the caller across the suspension.
    co_await SharedStore::set(kIconvUnavailableKey, std::move(fingerprint));
}

} // namespace

void handleCheckIconv(const IconvPaths &paths)
{
    // Short-circuit order: the installed check runs first and also deletes any leftover copy.
    if (checkIconvInstalled(paths) || iconvKnownUnavailable(paths))
        return;
    try {
        // The callback captures paths by value because this function returns before the user
        // answers.
        UserNotices::confirm(
            Localization::tr(QStringLiteral("iconvIntegrationDes")), Localization::tr(QStringLiteral("submit")), [paths] {
                // The library may have appeared while the question was open.
                if (QFileInfo::exists(paths.systemLibrary)) {
                    UserNotices::closeQuestion();
                    return;
                }
                if (!startIconvInstaller(paths)) {
                    // The "cannot install" answer is stored only when the copy itself is unusable;
                    // other start failures will ask again next time.
                    if (!iconvCopyUsable(paths))
                        startDetached(logSystem(), rememberIconvUnavailable(iconvCopyFingerprint(paths)),
                                      QStringLiteral("remembering the library's answer"));
                    // Asking again would lead nowhere: the user goes on without it.
                    UserNotices::closeQuestion();
                    UserNotices::showError(Localization::tr(QStringLiteral("iconvInstallUnavailable")));
                }
            });
    } catch (const std::exception &error) {
        // Errors are logged and not passed on to the caller.
        appPrint(logSystem(), QStringLiteral("vesk handleCheckIconv: ") + QString::fromUtf8(error.what()));
    }
}

void IconvQuestion::askOnce()
{
    // An installed library does not set m_asked, so a later removal can still be asked about in
    // this run.
    if (m_asked || checkIconvInstalled(m_paths))
        return;
    // The flag is set before asking, so a repeat call during the question does nothing.
    m_asked = true;
    handleCheckIconv(m_paths);
}

namespace {

std::function<std::optional<QString>()> &renewLinkProvider()
{
    static std::function<std::optional<QString>()> provider;
    return provider;
}

std::optional<QString> renewLink()
{
    // With no provider set, there is no link.
    return renewLinkProvider() ? renewLinkProvider()() : std::nullopt;
}

} // namespace

void setRenewLinkProvider(std::function<std::optional<QString>()> provider)
{
    setOneProvider(renewLinkProvider(), std::move(provider), "the renewal link");
}

void openRenewLink()
{
    const std::optional<QString> link = renewLink();
    // Missing and empty links are both treated as having no address.
    if (!link || link->isEmpty()) {
        appPrint(logSystem(), "vesk openRenewLink: the dashboard has no account renewal address");
        return;
    }
    tapLink(*link, QStringLiteral("openRenewLink"));
}

bool isRenewLinkExist()
{
    const std::optional<QString> link = renewLink();
    // Uses the same test as openRenewLink, so the two always agree.
    return link && !link->isEmpty();
}

bool StringsExs::isNullOrEmpty(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

} // namespace velmorant
