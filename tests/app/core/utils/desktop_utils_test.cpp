#include "core/utils/desktop_utils.h"
#include "env.h"

#include "support/settings_store_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace velmorant;

class DesktopUtilsTest : public velmorant::testing::SettingsStoreTest {};

TEST_F(DesktopUtilsTest, EngineFolderFallsBackRuleSetFolderDoesNot)
{
    open();
    EXPECT_EQ(getCurrentExeDir(), QDir::currentPath());
    EXPECT_EQ(getSingSrsPath(), QStringLiteral("/"));
    SharedStore::setIntegrationPath();
    EXPECT_EQ(getCurrentExeDir(), SharedStore::getIntegrationPath());
    EXPECT_EQ(getSingSrsPath(), SharedStore::getIntegrationPath() + QStringLiteral("/"));
}

TEST_F(DesktopUtilsTest, RightToLeftLanguages)
{
    open();
    EXPECT_FALSE(isLanguageRTL());
    for (const char *language : {"fa", "ar"}) {
        velmorant::testing::runTask(SharedStore::setLanguage(QString::fromLatin1(language)));
        EXPECT_TRUE(isLanguageRTL()) << language;
    }
    velmorant::testing::runTask(SharedStore::setLanguage(QStringLiteral("tr")));
    EXPECT_FALSE(isLanguageRTL());
}

TEST(DesktopUtils, OperatingSystemIconByFirstMatchingWord)
{
    const struct {
        std::optional<QString> name;
        std::optional<QString> system;
        const char *icon;
    } cases[] = {
        {QStringLiteral("MacBook Pro"), QStringLiteral("macOS 14"), "macos"},
        {QStringLiteral("iPad"), QStringLiteral("iPadOS"), "android"},
        {QStringLiteral("My iPhone"), QStringLiteral("iOS 17"), "ios"},
        {QStringLiteral("Linux box"), QStringLiteral("Windows 11"), "linux"},
        {QStringLiteral("Office PC"), QStringLiteral("Windows 11"), "windows"},
        {std::nullopt, std::nullopt, "android"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getOSImage(c.name, c.system), QStringLiteral("assets/images/%1.png").arg(QLatin1String(c.icon)));
}

TEST(DesktopUtils, AddressOfAHost)
{
    using velmorant::testing::runTask;
    const auto answer = [](QHostInfo::HostInfoError error, QList<QHostAddress> addresses) {
        return [=](const QString &) -> QCoro::Task<QHostInfo> {
            QHostInfo info;
            info.setError(error);
            info.setAddresses(addresses);
            co_return info;
        };
    };
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("two.example"),
                                    answer(QHostInfo::NoError, {QHostAddress(QStringLiteral("192.0.2.7")),
                                                                QHostAddress(QStringLiteral("2001:db8::1"))}))),
              QStringLiteral("192.0.2.7"));
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("none.example"), answer(QHostInfo::HostNotFound, {}))), QString());
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("empty.example"), answer(QHostInfo::NoError, {}))), QString());
    // The system lookup, on a literal address (no name service involved).
    EXPECT_EQ(runTask(getIpFromHost(QStringLiteral("127.0.0.1"))), QStringLiteral("127.0.0.1"));
}

TEST(DesktopUtils, DirectRulesForTheBuiltInHosts)
{
    const QStringList rules = prepareAppDomainForGeoSitesDomainRule();
    ASSERT_EQ(rules.size(), static_cast<qsizetype>(AppEnvironments::BASE_URLS().size()));
    for (qsizetype i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i], QStringLiteral(R"({"domain":"%1","direct":true,"block":false})")
                                .arg(AppEnvironments::BASE_URLS()[static_cast<std::size_t>(i)].domain));
    }
    EXPECT_FALSE(isDebugApi());
    EXPECT_TRUE(StringsExs::isNullOrEmpty(std::nullopt));
    EXPECT_TRUE(StringsExs::isNullOrEmpty(QString()));
    EXPECT_FALSE(StringsExs::isNullOrEmpty(QStringLiteral(" ")));
}
