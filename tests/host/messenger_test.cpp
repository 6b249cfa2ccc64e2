/*
 * Checks the embedder Messenger: a call on a channel nobody handles, a handler that answers more
 * than once, event channels with two listeners and a cancel, and services looked up by type.
 * Replies come on a later turn of the event loop, so the tests process events or spin before
 * reading them.
 */
#include <velmorant/embedder/messenger.h>

#include "support/spin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace velmorant::embedder;

using velmorant::testing::spinUntil;

TEST(Messenger, ChannelWithoutHandlerFailsAtOnce)
{
    Messenger messenger;
    std::vector<MethodReply> replies;
    messenger.invokeMethod(QStringLiteral("nobody/listens"), MethodCall{QStringLiteral("x"), {}},
                           [&replies](const MethodReply &reply) { replies.push_back(reply); });
    EXPECT_TRUE(replies.empty()) << "replies arrive on a later turn of the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, MethodReply::Kind::NotImplemented);
    EXPECT_TRUE(replies[0].errorMessage.contains(QStringLiteral("nobody/listens")));
}

TEST(Messenger, OnlyTheFirstAnswerReachesTheCaller)
{
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/channel"));
    channel.setMethodCallHandler([](const MethodCall &call, MethodResult &result) {
        result.success(call.arguments);
        // The error and notImplemented after success must both be dropped, leaving one reply
        // carrying 7.
        result.error(QStringLiteral("late"));
        result.notImplemented();
    });
    std::vector<MethodReply> replies;
    channel.invokeMethod(QStringLiteral("echo"), 7, [&replies](const MethodReply &reply) { replies.push_back(reply); });
    spinUntil([&] { return !replies.empty(); });
    // One more turn of the loop after the first reply lets any second reply show up before the
    // count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].isSuccess());
    EXPECT_EQ(replies[0].value.toInt(), 7);
}

TEST(Messenger, EventsReachListenersInOrderUntilCancelled)
{
    Messenger messenger;
    EventChannel events(&messenger, QStringLiteral("v2ray_events"));
    std::vector<std::pair<int, int>> seen;
    const int first = events.listen([&seen](int code) { seen.emplace_back(1, code); });
    events.listen([&seen](int code) { seen.emplace_back(2, code); });
    // A post on another channel of the same messenger must reach neither listener. After the first
    // listener is cancelled, 61 reaches only the second.
    EventChannel(&messenger, QStringLiteral("openconnect_events")).post(4); // another channel
    events.post(3);
    events.cancel(first);
    events.post(61);
    const std::vector<std::pair<int, int>> expected{{1, 3}, {2, 3}, {2, 61}};
    EXPECT_EQ(seen, expected);
}

namespace {

struct Greeter : PlatformService {
    static constexpr const char *kChannel = "test/greeter";
    QString channel() const override { return QString::fromLatin1(kChannel); }
};
struct Other : PlatformService {
    static constexpr const char *kChannel = "test/other";
    QString channel() const override { return QString::fromLatin1(kChannel); }
};

} // namespace

TEST(Messenger, ServicesAreFoundByTheirOwnChannelOnly)
{
    Messenger messenger;
    // service<T>() finds a service only by T's channel, so Other stays null even with a Greeter
    // published.
    EXPECT_EQ(messenger.service<Greeter>(), nullptr);
    auto greeter = std::make_shared<Greeter>();
    messenger.publishService(greeter);
    EXPECT_EQ(messenger.service<Greeter>(), greeter);
    EXPECT_EQ(messenger.service<Other>(), nullptr);
}
