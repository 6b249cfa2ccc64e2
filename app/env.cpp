/*
 * Supplies the program's environment settings: flavour names, the API host list and service
 * addresses. Each has a built-in default that a hook read from the environment can replace. Hooks
 * only take effect when the build defines VELMORANT_TEST_HOOKS; otherwise testHook returns empty
 * and every getter falls back to its default.
 */
#include "env.h"

namespace velmorant {

namespace {

// Fingerprint and file of the pinned certificate: carried, never consulted.
constexpr const char *kPinningHash =
    "5A:0C:7F:31:9E:2B:44:D8:A1:6E:3C:90:F2:58:BB:07:1D:C4:62:E9:37:8F:A0:5B:D6:13:49:7E:C2:88:F1:04";
constexpr const char *kCertificateFile = "ssl_cert1.pem";

// Exactly three hosts, the same count that BASE_URLS demands from the hook.
QStringList defaultHosts()
{
    return {QStringLiteral("api.velmorant.com"), QStringLiteral("api2.velmorant.com"),
            QStringLiteral("api3.velmorant.com")};
}

} // namespace

// Decided at compile time, so a build without the option has no path that reads the hook
// variables.
bool testHooksBuilt()
{
#if VELMORANT_TEST_HOOKS
    return true;
#else
    return false;
#endif
}

QString testHook(TestHook hook)
{
    // Checked before the environment is consulted, so a build without hooks never reads the
    // variable.
    if (!testHooksBuilt())
        return {};
    return qEnvironmentVariable(testHookVariable(hook));
}

QString flavorText(Flavor flavor)
{
    switch (flavor) {
    case Flavor::API_DEV:
        return QStringLiteral("Flavor.API_DEV");
    case Flavor::API_STAGE:
        return QStringLiteral("Flavor.API_STAGE");
    case Flavor::API_KESTRAN:
        return QStringLiteral("Flavor.API_KESTRAN");
    case Flavor::API_KESTRAN_MIRROR:
        return QStringLiteral("Flavor.API_KESTRAN_MIRROR");
    case Flavor::API_LOCAL:
        return QStringLiteral("Flavor.API_LOCAL");
    }
    // Reached only for a value outside the enumerators, such as one made by a cast; it yields an
    // empty string.
    return {};
}

const std::vector<AppDomain> &AppEnvironments::BASE_URLS()
{
    // Computed once, on the first call; later changes to the hook variable do not alter the list.
    static const std::vector<AppDomain> urls = [] {
        // Empty entries are dropped before counting, so "a,,b,c" gives three hosts. Any other
        // count, including an unset hook, falls back to the defaults.
        QStringList hosts = testHook(TestHook::ApiHosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (hosts.size() != 3)
            hosts = defaultHosts();
        std::vector<AppDomain> list;
        // Each host is trimmed, and every entry gets the same fingerprint and certificate file.
        for (const QString &host : hosts)
            list.push_back(
                AppDomain{host.trimmed(), QString::fromLatin1(kPinningHash), QString::fromLatin1(kCertificateFile)});
        return list;
    }();
    return urls;
}

QUrl AppEnvironments::remoteHostFileUrl()
{
    const QString configured = testHook(TestHook::RemoteHostUrl);
    return QUrl(configured.isEmpty() ? QStringLiteral("https://files.velmorant.com/api-host.txt") : configured);
}

QString AppEnvironments::crashReportAddress()
{
    const QString configured = testHook(TestHook::CrashReportAddress);
    return configured.isEmpty() ? QStringLiteral("https://reports@crash.velmorant.com/1") : configured;
}

QString AppEnvironments::supportEmail()
{
    // Because of the trim, a hook value of only whitespace counts as unset here; the crash-report
    // and remote-file getters above do not trim.
    const QString configured = testHook(TestHook::SupportEmail).trimmed();
    return configured.isEmpty() ? QStringLiteral("support@velmorant.com") : configured;
}

QString AppEnvironments::websiteHost()
{
    const QString configured = testHook(TestHook::WebsiteHost).trimmed();
    return configured.isEmpty() ? QStringLiteral("velmorant.com") : configured;
}

} // namespace velmorant
