/*
 * Tests the single-instance guard and the bringToFront helper. A first claim on a data folder
 * creates a lock file. A later claim on the same folder fails and makes the first guard emit
 * activationRequested. A claim on a different folder succeeds on its own.
 */
#include "single_instance.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

using namespace velmorant::host;
using velmorant::testing::spinUntil;

TEST(SingleInstance, TheSecondClaimAsksTheFirstToShowItselfAndGivesWay)
{
    QTemporaryDir folder;
    SingleInstance first(folder.filePath(QStringLiteral("data")));
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(QFile::exists(first.lockPath()));
    QSignalSpy requests(&first, &SingleInstance::activationRequested);

    SingleInstance second(folder.filePath(QStringLiteral("data")));
    EXPECT_FALSE(second.claim(5000));
    // The request arrives asynchronously, so the event loop is spun until the first guard's signal
    // has fired once.
    EXPECT_TRUE(spinUntil([&] { return requests.count() == 1; }));

    // Another folder is another user's program.
    SingleInstance elsewhere(folder.filePath(QStringLiteral("other")));
    EXPECT_TRUE(elsewhere.claim());
}

TEST(SingleInstance, TheFrontWindowIsShownAndRestored)
{
    QWidget window;
    // Minimizing and then hiding means bringToFront must both show the window and clear its
    // minimized state.
    window.showMinimized();
    window.hide();
    bringToFront(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
}
