#include "support/leftover_processes.h"
#include "support/no_session_bus.h"
#include "support/own_network.h"
#include "support/run_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <openssl/crypto.h>

// Under the leak checker: what Qt's D-Bus module keeps of the secret-service
// calls (the keychain tests) when the test's private bus goes away is not ours.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6DBus.so\n";
}

int main(int argc, char **argv)
{
    // While the process has one thread, as a user namespace needs; before the
    // split, so that the reaper and the guard share the tests' network.
    velmorant::testing::enterANetworkOfItsOwn();
    velmorant::testing::becomeReaperOfTheRun();
    velmorant::testing::guardTestRun();
    // Before anything else starts OpenSSL: without its exit handler, the state
    // of a thread that ends late (Qt's network thread is never joined) is still
    // freed by that thread, not left for the leak checker to find.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // Tests never need a display; test discovery runs this program too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    velmorant::testing::leaveTheDesktopSessionBusAlone();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelmorantTests"));
    QApplication::setApplicationName(QStringLiteral("VelmorantTests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(velmorant::testing::newLeftoverCheck());
    return RUN_ALL_TESTS();
}
