/*
 * Checks that enums give their bare enumerator name as wire name and "Type.enumerator" as debug
 * text, and that appPrint writes the debug text.
 */
#include "core/constant/enums.h"
#include "core/utils/app_print.h"

#include <gtest/gtest.h>

using namespace velmorant;

TEST(Enums, WireNamesAndDebugTexts)
{
    EXPECT_EQ(wireName(ProtocolType::v2ray_protocol), QStringLiteral("v2ray_protocol"));
    EXPECT_EQ(wireName(ProtocolType::ww_protocol), QStringLiteral("ww_protocol"));
    EXPECT_EQ(debugText(ProtocolType::unknown), QStringLiteral("ProtocolType.unknown"));
    EXPECT_EQ(debugText(ReqStatus::LOADING), QStringLiteral("ReqStatus.LOADING"));
    EXPECT_EQ(wireName(InterfaceAdapterMode::PROXY), QStringLiteral("PROXY"));
    EXPECT_EQ(wireName(InterfaceAdapterMode::TUNNEL), QStringLiteral("TUNNEL"));
    EXPECT_EQ(debugText(AppButtonType::FORGOT_PASSWORD), QStringLiteral("AppButtonType.FORGOT_PASSWORD"));
    // Moving or inserting an enumerator before unknown fails this check.
    EXPECT_EQ(static_cast<int>(ProtocolType::unknown), 6) << "declaration order is the wire order";

    ::testing::internal::CaptureStdout();
    appPrint(logConnection(), ReqStatus::SUCCESS);
    // appPrint ends the text with a newline.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ReqStatus.SUCCESS\n");
}
