#include "support/child_processes.h"
#include "support/no_session_bus.h"
#include "support/run_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

// Under the leak checker: what Qt's D-Bus module keeps of the secret-service
// calls (the keychain tests) when the test's private bus goes away is not ours.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6DBus.so\n";
}

namespace {

// A failed test may leave engines or commands running: they are ended before
// the next test starts, so they cannot answer in its place.
class EndWhatAFailedTestLeft : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (!test.result()->Failed())
            return;
        const std::string ended = velmorant::testing::endRunProcesses();
        if (ended.empty())
            return;
        std::fprintf(stderr, "%s.%s left running (ended now):\n%s", test.test_suite_name(), test.name(), ended.c_str());
        velmorant::testing::waitForChildProcesses(); // their ends reach the QProcess objects
    }
};

} // namespace

int main(int argc, char **argv)
{
    velmorant::testing::guardTestRun();
    // Tests never need a display; test discovery runs this program too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    velmorant::testing::leaveTheDesktopSessionBusAlone();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelmorantTests"));
    QApplication::setApplicationName(QStringLiteral("VelmorantTests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWhatAFailedTestLeft);
    return RUN_ALL_TESTS();
}
