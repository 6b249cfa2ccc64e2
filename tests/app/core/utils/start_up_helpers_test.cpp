/*
 * Checks start-up helpers against the settings store the fixture opens and a fake
 * device-information service published on its messenger. The language stored under
 * "currentLanguage" picks a locale, and the device name decides whether the system counts as an
 * older Windows and what name is reported.
 */
#include "core/utils/common_util.h"

#include "support/settings_store_fixture.h"

using namespace velmorant;
using velmorant::testing::runTask;

class StartUpHelpers : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        messenger.publishService(device);
        open();
    }
    // Shared with the messenger, so the test's later changes to its name and its counter are what
    // the helpers read.
    std::shared_ptr<velmorant::testing::FakeDeviceInfo> device = std::make_shared<velmorant::testing::FakeDeviceInfo>();
};

TEST_F(StartUpHelpers, LngToLocaleKnowsTheSixLanguagesAndFallsBackToEnglish)
{
    const struct {
        const char *stored; // null: nothing stored
        LanguageLocale expected;
    } cases[] = {
        {"fa", languageFa}, {"en", languageEn}, {"ar", languageAr}, {"es", languageEs}, {"zh", languageZi},
        {"tr", languageTu}, {"de", languageEn}, {"", languageEn},   {"FA", languageEn}, {nullptr, languageEn},
    };
    for (const auto &c : cases) {
        // A null entry removes the key instead of storing one, which tests the fallback with
        // nothing stored. Unknown codes, the empty string and the upper-case "FA" all give
        // English.
        if (c.stored)
            runTask(SharedStore::set(QStringLiteral("currentLanguage"), QString::fromLatin1(c.stored)));
        else
            runTask(SharedStore::remove(QStringLiteral("currentLanguage")));
        EXPECT_EQ(lngToLocale().languageCode, c.expected.languageCode) << (c.stored ? c.stored : "<none>");
    }
}

TEST_F(StartUpHelpers, OlderWindowsIsFoundInTheDeviceNameAndAMacIsNever)
{
    const struct {
        const char *name;
        bool older;
    } cases[] = {{"MacBook Pro (16-inch, 2021)", false},
                 {"", false},
                 {"Windows 7 Ultimate", true},
                 {"WINDOWS VISTA", true},
                 {"Windows 10 Pro", false},
                 {"windows 8.1", true}};
    for (const auto &c : cases) {
        device->name = QString::fromLatin1(c.name);
        EXPECT_EQ(runTask(checkWindowsIsOlderThan10()), c.older) << c.name;
    }
    device->name = QStringLiteral("Mac mini");
    device->asked = 0;
    runTask(checkWindowsIsOlderThan10());
    EXPECT_EQ(device->asked, 4) << "the name is asked afresh for each of the four tests";
    device->name.clear();
    EXPECT_EQ(runTask(getDeviceName()), QStringLiteral("MacOS"));
}
