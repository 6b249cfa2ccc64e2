// Qt ends its network thread without joining it; OpenSSL's exit handler, run
// before that thread ends, took away what the thread frees its own OpenSSL
// state with, and the leak checker reported it at random. The test programs
// and the program in its test build start OpenSSL without that handler.
#include "support/spin.h"

#include <gtest/gtest.h>

#include <QProcess>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORANT_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORANT_LEAK_CHECKER 1
#endif

using velmorant::testing::kWait;

TEST(OpenSslExit, AThreadEndingAfterTheExitHandlersLeaksOnlyWithOpenSslsExitHandler)
{
#ifndef VELMORANT_LEAK_CHECKER
    GTEST_SKIP() << "needs the leak checker: a sanitizer build (SANITIZE=1 ./test.sh)";
#endif
    const auto run = [](const QStringList &arguments) {
        QProcess probe;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
        environment.remove(QStringLiteral("LSAN_OPTIONS"));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(VELMORANT_BUILD_DIR "/bin/openssl_exit_probe"), arguments);
        EXPECT_TRUE(probe.waitForFinished(kWait));
        return std::make_pair(probe.exitCode(), QString::fromUtf8(probe.readAll()));
    };
    const auto [withHandler, reportWithHandler] = run({});
    EXPECT_NE(withHandler, 0);
    EXPECT_TRUE(reportWithHandler.contains(QStringLiteral("LeakSanitizer: detected memory leaks"))
                && reportWithHandler.contains(QStringLiteral("libcrypto")))
        << reportWithHandler.toStdString();
    const auto [without, reportWithout] = run({QStringLiteral("no-atexit")});
    EXPECT_EQ(without, 0) << reportWithout.toStdString();
    EXPECT_FALSE(reportWithout.contains(QStringLiteral("LeakSanitizer"))) << reportWithout.toStdString();
}
