// Desktop-side helpers shared by the configuration and connection code.
#pragma once

#include "core/utils/host_lookup.h"
#include "core/utils/iconv_installer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmorant {

struct DomainRule;

// No engine folder is recorded yet (the engines were never installed): an
// engine start or test fails with this rather than run whatever lies elsewhere.
class EngineFolderUnknown : public std::runtime_error {
public:
    EngineFolderUnknown() : std::runtime_error("no engine folder recorded: the engines are not installed yet") {}
};

// The engine folder: the stored integration path. Throws EngineFolderUnknown
// when none is stored: the current directory never serves, as what lies there
// would run with administrator rights.
QString getCurrentExeDir();
// The stored integration path, empty when none is stored.
QString recordedEngineFolder();
// The folder of the sing-box rule-set files: the stored integration path and "/"
// (no fallback: an empty path gives "/").
QString getSingSrsPath();
// True when the stored interface language is written right to left.
bool isLanguageRTL();
// The engine folder, as a task.
QCoro::Task<QString> getConfigPath();
// The debug-only log file and log page are off in every build.
bool isDebugApi();
// The text of the first address the lookup gives for the host; the empty text
// (and a debug line) when it fails or gives none.
QCoro::Task<QString> getIpFromHost(QString host, HostLookup lookup = systemHostLookup);
// One direct rule per built-in API host, in their order: the account service
// is always reached outside the tunnel.
std::vector<DomainRule> appDomainRules();
// The same rules as stored JSON texts.
QStringList prepareAppDomainForGeoSitesDomainRule();
// The icon asset of a device in the device list.
QString getOSImage(const std::optional<QString> &deviceName, const std::optional<QString> &deviceSystem);

// Whether the character-conversion library the engines need is installed;
// when it is, a copy left in the engine folder is deleted.
bool checkIconvInstalled(const IconvPaths &paths = IconvPaths::standard());

// Makes sure the library is installed: when it is not, the user is asked and a
// confirmation starts the installer; when the installer cannot run, the
// question closes and an error toast says so (the user goes on without it).
// Asks at every call, except once the installer found that this copy of the
// program cannot install it: then not until the shipped files change.
// Returns at once.
void handleCheckIconv(const IconvPaths &paths = IconvPaths::standard());

// The question for one program run: asked at most once, however often a
// connection starts, and not again in the run once declined.
class IconvQuestion {
public:
    explicit IconvQuestion(IconvPaths paths = IconvPaths::standard()) : m_paths(std::move(paths)) {}
    void askOnce();

private:
    IconvPaths m_paths;
    bool m_asked = false;
};

// The account-renewal page of the current dashboard: its "Account renewal"
// app-data entry, through tapLink (open_link.h); no such entry, or an empty
// one, gives a debug line.
void openRenewLink();
// Whether the current dashboard has a renewal entry with an address; false
// without a dashboard.
bool isRenewLinkExist();
// Set once by the composition root (a second one throws std::logic_error, an
// empty one clears): the value of the current dashboard's renewal entry; none
// without a dashboard, an app-data list or the entry (or unset).
void setRenewLinkProvider(std::function<std::optional<QString>()> provider);

namespace StringsExs {
bool isNullOrEmpty(const std::optional<QString> &text);
} // namespace StringsExs

} // namespace velmorant
