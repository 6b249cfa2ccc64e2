#pragma once

#include "core/config/model/app_domain.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace velmorant {

// The build flavour; values are told apart by their index. The build selects
// API_KESTRAN only: the indices from 4 up would speak plain http.
enum class Flavor { API_DEV = 0, API_STAGE = 1, API_KESTRAN = 2, API_KESTRAN_MIRROR = 3, API_LOCAL = 4 };

QString flavorText(Flavor flavor);

inline constexpr const char *kApiVersion = "v2.0";

// Settings that point the program at stand-ins: the tests, the gallery, the
// local trial and ./run.sh use them. Only a build made with the CMake option
// VELMORANT_TEST_HOOKS reads them; in any other every hook reads as empty, so
// no environment can turn a user's program to other tools, engines, hosts,
// trusted roots, keys or addresses (crash reports among them).
enum class TestHook {
    ToolFolder,    // VELMORANT_TOOL_DIR: ":"-separated folders of the system tools
    EngineFolder,  // VELMORANT_ENGINE_FOLDER: the engines the build made
    ApiCaFile,     // VELMORANT_API_CA_FILE: extra trusted roots (PEM)
    ApiHosts,      // VELMORANT_API_HOSTS: "host0,host1,host2"
    RemoteHostUrl, // VELMORANT_REMOTE_HOST_URL: the remote host file
    KeyMaterial,   // VELMORANT_KEY_MATERIAL: the key-material file
    CrashReportAddress, // VELMORANT_CRASH_REPORT_ADDRESS: the crash-report service's project address
    SupportEmail,       // VELMORANT_SUPPORT_EMAIL: the about screen's support address
    WebsiteHost,        // VELMORANT_WEBSITE_HOST: the product web site's host name
};

constexpr const char *testHookVariable(TestHook hook)
{
    switch (hook) {
    case TestHook::ToolFolder:
        return "VELMORANT_TOOL_DIR";
    case TestHook::EngineFolder:
        return "VELMORANT_ENGINE_FOLDER";
    case TestHook::ApiCaFile:
        return "VELMORANT_API_CA_FILE";
    case TestHook::ApiHosts:
        return "VELMORANT_API_HOSTS";
    case TestHook::RemoteHostUrl:
        return "VELMORANT_REMOTE_HOST_URL";
    case TestHook::KeyMaterial:
        return "VELMORANT_KEY_MATERIAL";
    case TestHook::CrashReportAddress:
        return "VELMORANT_CRASH_REPORT_ADDRESS";
    case TestHook::SupportEmail:
        return "VELMORANT_SUPPORT_EMAIL";
    case TestHook::WebsiteHost:
        return "VELMORANT_WEBSITE_HOST";
    }
    return "";
}

// Whether this build reads the hooks at all.
bool testHooksBuilt();
// The hook's value; empty when unset or when the build does not read hooks.
QString testHook(TestHook hook);

// The account service's built-in hosts and the remote host file; the hooks
// ApiHosts and RemoteHostUrl replace them.
class AppEnvironments {
public:
    static const std::vector<AppDomain> &BASE_URLS();
    static QUrl remoteHostFileUrl();
    // The crash-report service's project address (hook CrashReportAddress).
    static QString crashReportAddress();
    // The about screen's support address and the product web site's host
    // name (hooks SupportEmail and WebsiteHost).
    static QString supportEmail();
    static QString websiteHost();
};

} // namespace velmorant
