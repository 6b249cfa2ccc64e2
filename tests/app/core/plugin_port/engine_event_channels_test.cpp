/*
 * Checks the event channels and the app channel through their public calls. A posted code reaches
 * every listener of its own channel, never inside the post call, in posting order. A listener's
 * cancel stops even a delivery already posted. The OpenConnect channel reads some texts as codes
 * and reports the rest as errors. The app channel's calls throw PlatformException on a messenger
 * without a handler and with no platform attached.
 */
#include "core/plugin_port/app_channel.h"
#include "core/plugin_port/engine_event_channels.h"
#include "core/plugin_port/platform.h"

#include "support/spin.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// Each delivery is tagged with its listener's number, so the order across listeners can be
// compared.
struct Heard {
    std::vector<std::pair<int, int>> codes; // listener, code
    QStringList errors;
};

} // namespace

TEST(EngineEventChannels, CodesArriveLaterInPostingOrderOnTheirOwnChannelOnly)
{
    EngineEventChannel &v2ray = V2rayChannel::pressureConnectionStream();
    EngineEventChannel &oc = OpenConnectChannel::pressureConnectionStream();
    EXPECT_EQ(v2ray.name(), QStringLiteral("v2ray_events"));
    EXPECT_EQ(oc.name(), QStringLiteral("openconnect_events"));

    Heard heard;
    const int first = v2ray.listen([&](int code) { heard.codes.emplace_back(1, code); });
    const int second = v2ray.listen([&](int code) { heard.codes.emplace_back(2, code); });
    const int other = oc.listen([&](int code) { heard.codes.emplace_back(3, code); });

    v2ray.post(3);
    v2ray.post(61);
    v2ray.post(61);
    EXPECT_TRUE(heard.codes.empty()) << "never inside the post call";
    // The extra round of events lets any surplus delivery show up before the comparison.
    ASSERT_TRUE(spinUntil([&] { return heard.codes.size() == 6; }));
    QCoreApplication::processEvents();
    // Each post reaches both v2ray listeners before the next post does, and the repeated 61 is
    // delivered both times; listener 3 on the OpenConnect channel hears none of them.
    const std::vector<std::pair<int, int>> expected{{1, 3}, {2, 3}, {1, 61}, {2, 61}, {1, 61}, {2, 61}};
    EXPECT_EQ(heard.codes, expected);

    // A listener that subscribes after a post does not hear it; one that cancels hears nothing more.
    heard.codes.clear();
    v2ray.post(41);
    // The cancel comes after the post of 41 but before its delivery, and it still keeps listener 1
    // from hearing it.
    v2ray.cancel(first);
    const int late = v2ray.listen([&](int code) { heard.codes.emplace_back(4, code); });
    ASSERT_TRUE(spinUntil([&] { return !heard.codes.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.codes, (std::vector<std::pair<int, int>>{{2, 41}}));

    // The channels outlive the test and the listeners capture the local heard by reference, so
    // every subscription is cancelled before returning.
    for (int id : {second, late})
        v2ray.cancel(id);
    oc.cancel(other);
}

TEST(EngineEventChannels, OnlyOpenConnectReadsItsThreeTextsAndOtherEventsAreStreamErrors)
{
    EngineEventChannel &v2ray = connectionEventStreamV2Ray();
    EngineEventChannel &oc = connectionEventStreamOpenConnect();
    Heard heard;
    const int ocId = oc.listen([&](int code) { heard.codes.emplace_back(1, code); },
                               [&](const QString &error) { heard.errors << QStringLiteral("oc ") + error; });
    const int v2Id = v2ray.listen([&](int code) { heard.codes.emplace_back(2, code); },
                                  [&](const QString &error) { heard.errors << QStringLiteral("v2 ") + error; });
    // A listener without an error handler keeps its subscription too.
    int unhandled = 0;
    const int plainId = oc.listen([&](int) { ++unhandled; });

    for (const QVariant &event : {QVariant(QStringLiteral("4")), QVariant(QStringLiteral("7")), QVariant(5),
                                  QVariant(QStringLiteral("6")), QVariant(2.5), QVariant(6)})
        oc.post(event);
    v2ray.post(QStringLiteral("61"));
    v2ray.post(61);
    // Eight is the five codes below plus three errors; the plain listener hears only the
    // OpenConnect codes 4, 5, 6 and 6.
    ASSERT_TRUE(spinUntil([&] { return heard.codes.size() + heard.errors.size() == 8 && unhandled == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.codes, (std::vector<std::pair<int, int>>{{1, 4}, {1, 5}, {1, 6}, {1, 6}, {2, 61}}));
    ASSERT_EQ(heard.errors.size(), 3);
    // "7" and 2.5 are the OpenConnect events that become errors, and the first error names the 7.
    EXPECT_TRUE(heard.errors[0].startsWith(QStringLiteral("oc ")) && heard.errors[0].contains(QStringLiteral("7")));
    EXPECT_TRUE(heard.errors[2].startsWith(QStringLiteral("v2 "))) << "the text \"61\" is not a v2ray code";

    oc.cancel(ocId);
    oc.cancel(plainId);
    v2ray.cancel(v2Id);
}

TEST(AppChannel, EveryCallFailsAtOnceOnTheDesktop)
{
    const std::vector<std::function<void()>> calls{
        [] { runTask(AppChannel::vpnConnected()); },
        [] { runTask(AppChannel::isAllAndroidRequirementsProvided()); },
        [] { runTask(AppChannel::showAppNotifSettings()); },
        [] { runTask(AppChannel::openVpnSettings()); },
        [] { runTask(DisableBatteryOptimization::showDisableAllOptimizationsSettings()); },
    };
    // Attached to a messenger without a handler for the channel, as the desktop host is.
    embedder::Messenger messenger;
    // The messenger has no handler registered for the app channel.
    Platform::attach(&messenger, nullptr);
    for (const auto &call : calls)
        EXPECT_THROW(call(), PlatformException);
    // With the platform detached, the same calls must still throw.
    Platform::detach();
    // And without any platform at all.
    for (const auto &call : calls)
        EXPECT_THROW(call(), PlatformException);
}

TEST(AppChannel, ASuccessfulAnswerStillReadsAsNotConnected)
{
    embedder::Messenger messenger;
    embedder::MethodChannel(&messenger, QString::fromLatin1(AppChannel::kChannel))
        .setMethodCallHandler([](const embedder::MethodCall &call, embedder::MethodResult &result) {
            // vpnConnected is answered with true and every other method with 2.
            result.success(call.method == QStringLiteral("vpnConnected") ? QVariant(true) : QVariant(2));
        });
    Platform::attach(&messenger, nullptr);
    // Even the true answer reads as not connected.
    EXPECT_FALSE(runTask(AppChannel::vpnConnected()));
    EXPECT_EQ(runTask(AppChannel::isAllAndroidRequirementsProvided()), 2);
    Platform::detach();
}
