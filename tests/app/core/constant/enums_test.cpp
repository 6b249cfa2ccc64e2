#include "core/constant/enums.h"
#include "core/utils/app_print.h"
#include "data/models/domain_rule.h"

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
    EXPECT_EQ(static_cast<int>(ProtocolType::unknown), 6) << "declaration order is the wire order";

    ::testing::internal::CaptureStdout();
    appPrint(ReqStatus::SUCCESS);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ReqStatus.SUCCESS\n");
}

TEST(DomainRule, WritesItsThreeKeysInOrder)
{
    const DomainRule rule{QStringLiteral("a.test"), true, false};
    EXPECT_EQ(rule.toStringJson(), QStringLiteral(R"({"domain":"a.test","direct":true,"block":false})"));
    EXPECT_EQ(DomainRule::fromStringJson(rule.toStringJson()), rule);
}

TEST(DomainRule, ReaderRefusesAnyOtherForm)
{
    for (const char *text : {
             R"({"domain":"a.test","direct":true})",
             R"({"domain":"a.test","direct":"true","block":false})",
             R"({"domain":"a.test","direct":1,"block":false})",
             R"({"domain":null,"direct":true,"block":false})",
             R"({"direct":true,"block":false})",
             R"(["a.test",true,false])",
             "not json",
         })
        EXPECT_THROW(DomainRule::fromStringJson(QString::fromLatin1(text)), std::invalid_argument) << text;
    EXPECT_EQ(DomainRule::fromStringJson(QStringLiteral(R"({"block":true,"direct":false,"domain":"b.test"})")),
              (DomainRule{QStringLiteral("b.test"), false, true}))
        << "the reader takes the keys in any order";
}
