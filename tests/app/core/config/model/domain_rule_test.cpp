/*
 * Checks DomainRule's JSON text form: it writes domain, direct and block in that order, and the
 * reader accepts those three keys in any order, but only with a string and two booleans, throwing
 * JsonTypeError otherwise.
 */
#include "core/json/field_table.h"
#include "core/config/model/domain_rule.h"

#include <gtest/gtest.h>

using namespace velmorant;

TEST(DomainRule, WritesItsThreeKeysInOrder)
{
    const DomainRule rule{QStringLiteral("a.test"), true, false};
    EXPECT_EQ(rule.toStringJson(), QStringLiteral(R"({"domain":"a.test","direct":true,"block":false})"));
    EXPECT_EQ(DomainRule::fromStringJson(rule.toStringJson()), rule);
}

TEST(DomainRule, ReaderRefusesAnyOtherForm)
{
    // Each text lacks a key, uses a string, number or null in place of the right type, or is an
    // array instead of an object.
    for (const char *text : {
             R"({"domain":"a.test","direct":true})",
             R"({"domain":"a.test","direct":"true","block":false})",
             R"({"domain":"a.test","direct":1,"block":false})",
             R"({"domain":null,"direct":true,"block":false})",
             R"({"direct":true,"block":false})",
             R"(["a.test",true,false])",
         })
        EXPECT_THROW(DomainRule::fromStringJson(QString::fromLatin1(text)), json::JsonTypeError) << text;
    // Text that is not JSON is only required to throw some std::exception.
    EXPECT_THROW(DomainRule::fromStringJson(QStringLiteral("not json")), std::exception);
    EXPECT_EQ(DomainRule::fromStringJson(QStringLiteral(R"({"block":true,"direct":false,"domain":"b.test"})")),
              (DomainRule{QStringLiteral("b.test"), false, true}))
        << "the reader takes the keys in any order";
}
