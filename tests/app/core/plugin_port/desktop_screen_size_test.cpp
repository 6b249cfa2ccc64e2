#include "core/plugin_port/desktop_screen_size.h"
#include "core/plugin_port/platform.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace velmorant;
using velmorant::testing::runTask;

TEST(DesktopScreenSize, WindowHeightTable)
{
    const struct {
        const char *answer;
        double height;
    } cases[] = {
        {"1440.0,900.0", 760}, {"1440.0,785.0", 760},    {"1440.0,784.0", 724},   {"1024.0,700.0", 640},
        {"1440.0,abc", 760},   {"2560.0,1440.0,7", 760}, {"1280.0,720.5", 660.5},
    };
    for (const auto &c : cases) {
        const QSizeF size = DesktopScreenSize::windowSizeForAnswer(QString::fromLatin1(c.answer));
        EXPECT_EQ(size.width(), 400) << c.answer;
        EXPECT_EQ(size.height(), c.height) << c.answer;
    }
}

TEST(DesktopScreenSize, AnswerWithoutTwoNumbersEndsTheStart)
{
    for (const char *answer : {"", "1440.0", "wide,900.0"})
        EXPECT_THROW(DesktopScreenSize::windowSizeForAnswer(QString::fromLatin1(answer)), PlatformException) << answer;
}

class DesktopScreenSizeOverChannel : public ::testing::Test {
protected:
    void SetUp() override { Platform::attach(&messenger, nullptr); }
    void TearDown() override { Platform::detach(); }
    embedder::Messenger messenger;
};

TEST_F(DesktopScreenSizeOverChannel, AsksTheHostOnceAndPrintsTheAnswer)
{
    int calls = 0;
    messenger.setMethodCallHandler(QStringLiteral("velmorant/channeling"),
                                   [&calls](const embedder::MethodCall &call, embedder::MethodResult &result) {
                                       ++calls;
                                       EXPECT_EQ(call.method, QStringLiteral("screen_size"));
                                       result.success(QStringLiteral("1728.0,1117.0"));
                                   });
    ::testing::internal::CaptureStdout();
    const QSizeF size = runTask(DesktopScreenSize::desktopScreenSize());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(size, QSizeF(400, 760));
    EXPECT_EQ(printed, "Screen Size: 1728.0,1117.0\n");
}

TEST_F(DesktopScreenSizeOverChannel, FailsWhenTheHostDoesNotAnswerWithText)
{
    // No handler at all: the call fails at once instead of waiting.
    EXPECT_THROW(runTask(DesktopScreenSize::desktopScreenSize()), PlatformException);

    messenger.setMethodCallHandler(
        QStringLiteral("velmorant/channeling"),
        [](const embedder::MethodCall &, embedder::MethodResult &result) { result.success(1440.0); });
    EXPECT_THROW(runTask(DesktopScreenSize::desktopScreenSize()), PlatformException);

    messenger.setMethodCallHandler(QStringLiteral("velmorant/channeling"),
                                   [](const embedder::MethodCall &, embedder::MethodResult &result) {
                                       result.error(QStringLiteral("NO_SCREEN"));
                                   });
    EXPECT_THROW(runTask(DesktopScreenSize::desktopScreenSize()), PlatformException);
}
