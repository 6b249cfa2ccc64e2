#include "support/settings_store_fixture.h"

#include "data/datastores/local/singletons.h"

using namespace velmorant;
using velmorant::testing::runTask;

using SingletonsTest = velmorant::testing::SettingsStoreTest;

// The copies live for the whole process: one test sees their first fill.
TEST_F(SingletonsTest, FilledAtFirstReadThenFollowTheirWritersNotTheStore)
{
    open();
    runTask(SharedStore::setRemoteBaseUrl(QStringLiteral("api.example.test")));
    SharedStore::setSelectedDns(QStringLiteral("2"));
    SharedStore::setEncryptedToken(QStringLiteral("tok-1"));
    runTask(SharedStore::setSudoPass(QStringLiteral("pw-1")));

    EXPECT_EQ(remoteBase(), QStringLiteral("api.example.test"));
    EXPECT_EQ(selectedDns(), QStringLiteral("2"));
    EXPECT_EQ(token(), QStringLiteral("tok-1"));
    EXPECT_EQ(linuxSudoPass(), QStringLiteral("pw-1"));

    SharedStore::setEncryptedToken(QStringLiteral("tok-2"));
    EXPECT_EQ(token(), QStringLiteral("tok-1"));
    token() = QStringLiteral("tok-3");
    EXPECT_EQ(token(), QStringLiteral("tok-3"));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-2"));
}
