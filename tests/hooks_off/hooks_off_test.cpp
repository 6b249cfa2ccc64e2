// The test-hook gate compiled as in the build users get (the hooks left out):
// no environment turns the program to other tools, engines, hosts, roots or keys.
#include "env.h"

#include <gtest/gtest.h>

using namespace velmorant;

TEST(TestHooksLeftOut, EveryHookReadsEmptyWhateverTheEnvironmentSays)
{
    ASSERT_FALSE(testHooksBuilt());
    const TestHook hooks[] = {TestHook::ToolFolder,         TestHook::EngineFolder,  TestHook::ApiCaFile,
                              TestHook::ApiHosts,           TestHook::RemoteHostUrl, TestHook::KeyMaterial,
                              TestHook::CrashReportAddress, TestHook::SupportEmail,  TestHook::WebsiteHost};
    for (TestHook hook : hooks) {
        qputenv(testHookVariable(hook), "/tmp/planted");
        EXPECT_EQ(testHook(hook), QString()) << testHookVariable(hook);
    }
    qputenv(testHookVariable(TestHook::ApiHosts), "a.example,b.example,c.example");
    qputenv(testHookVariable(TestHook::RemoteHostUrl), "https://planted.example/api-host.txt");
    QStringList hosts;
    for (const AppDomain &domain : AppEnvironments::BASE_URLS())
        hosts << domain.domain;
    EXPECT_EQ(hosts, (QStringList{QStringLiteral("api.velmorant.com"), QStringLiteral("api2.velmorant.com"),
                                  QStringLiteral("api3.velmorant.com")}));
    EXPECT_EQ(AppEnvironments::remoteHostFileUrl(), QUrl(QStringLiteral("https://files.velmorant.com/api-host.txt")));
    // Whoever sets the environment does not redirect crash reports or the about screen's links.
    EXPECT_EQ(AppEnvironments::crashReportAddress(), QStringLiteral("https://reports@crash.velmorant.com/1"));
    EXPECT_EQ(AppEnvironments::supportEmail(), QStringLiteral("support@velmorant.com"));
    EXPECT_EQ(AppEnvironments::websiteHost(), QStringLiteral("velmorant.com"));
}
