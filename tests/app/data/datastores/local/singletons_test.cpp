#include "support/settings_store_fixture.h"

#include "data/datastores/local/singletons.h"

using namespace velmorant;
using velmorant::testing::runTask;

using SingletonsTest = velmorant::testing::SettingsStoreTest;

// A fresh session per test: each value comes from the store at its first
// read, then only from its writer.
TEST_F(SingletonsTest, SessionFilledAtFirstReadThenFollowsItsWritersNotTheStore)
{
    open();
    runTask(SharedStore::setRemoteBaseUrl(QStringLiteral("api.example.test")));
    SharedStore::setEncryptedToken(QStringLiteral("tok-1"));
    runTask(SharedStore::setSudoPass(QStringLiteral("pw-1")));

    EXPECT_EQ(session.remoteBase(), QStringLiteral("api.example.test"));
    EXPECT_EQ(session.token(), QStringLiteral("tok-1"));
    EXPECT_EQ(session.adminPassword(), QStringLiteral("pw-1"));

    SharedStore::setEncryptedToken(QStringLiteral("tok-2"));
    runTask(SharedStore::setRemoteBaseUrl(QStringLiteral("api.other.test")));
    runTask(SharedStore::setSudoPass(QStringLiteral("pw-2")));
    EXPECT_EQ(session.token(), QStringLiteral("tok-1"));
    EXPECT_EQ(session.remoteBase(), QStringLiteral("api.example.test"));
    EXPECT_EQ(session.adminPassword(), QStringLiteral("pw-1"));

    session.setToken(QStringLiteral("tok-3"));
    EXPECT_EQ(session.token(), QStringLiteral("tok-3"));
    EXPECT_EQ(SharedStore::getEncryptedToken(), QStringLiteral("tok-2"));

    // A value written before its first read never reads the store.
    Session other;
    other.setAdminPassword(QString());
    EXPECT_EQ(other.adminPassword(), QString());
    EXPECT_EQ(other.token(), QStringLiteral("tok-2")) << "another session reads the store afresh";
}
