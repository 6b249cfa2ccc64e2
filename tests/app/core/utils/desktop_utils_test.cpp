#include "core/utils/desktop_utils.h"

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
