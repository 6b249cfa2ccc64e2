#include "core/json/parse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

using velmorant::json::Json;
namespace json = velmorant::json;

namespace {

// The same value, with its keys in the same order, as the library's parser gives.
void expectSameAsLibrary(const std::string &text)
{
    const Json expected = Json::parse(text);
    const Json got = json::parse(text);
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(got.dump(), expected.dump()) << text;
}

} // namespace

TEST(JsonParse, GivesTheLibrarysValue)
{
    const std::string texts[] = {
        "null", "true", "-0", "12345678901234567890", "-9223372036854775808", "1.5e300", "\"\\u00e9\\ud83d\\ude00\"",
        "[]", "{}", "[[[]],{},[{}]]",
        R"({"z":1,"a":{"y":[1,2,{"k":null}],"b":"x"},"m":[{"q":true},{"p":false}]})",
        // A repeated key keeps its first place and its last value.
        R"({"a":1,"b":{"c":2},"a":{"d":[3]},"e":4,"b":5})",
        R"( { "spaced" : [ 1 , 2 ] , "unicode" : "ثابت" } )",
    };
    for (const std::string &text : texts)
        expectSameAsLibrary(text);

    // An object big enough to grow many times, holding objects.
    std::string big = "{";
    for (int i = 0; i < 200; ++i)
        big += (i ? "," : "") + ("\"k" + std::to_string(199 - i) + "\":{\"v\":[" + std::to_string(i) + "]}");
    expectSameAsLibrary(big + "}");
}

TEST(JsonParse, RefusesWhatTheLibraryRefuses)
{
    // The error's text, or "read".
    const auto outcome = [](Json (*parse)(const std::string &), const std::string &text) -> std::string {
        try {
            const Json value = parse(text);
        } catch (const Json::exception &error) {
            return error.what();
        }
        return "read";
    };
    const auto library = [](const std::string &text) { return Json::parse(text); };
    const auto ours = [](const std::string &text) { return json::parse(text); };
    const std::string texts[] = {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1}x", "tru", "1e999", "\"\\ud800\"", "{}{}"};
    for (const std::string &text : texts) {
        const std::string expected = outcome(library, text);
        EXPECT_NE(expected, "read") << text;
        EXPECT_EQ(outcome(ours, text), expected);
        EXPECT_TRUE(json::parseOrDiscarded(text).is_discarded()) << text;
    }
    EXPECT_THROW(static_cast<void>(json::parse("1e999").size()), Json::out_of_range);
    EXPECT_EQ(json::parseOrDiscarded("[1]"), Json::array({1}));
}

// Every JSON text of the fuzz corpora reads as the library reads it.
TEST(JsonParse, ReadsTheFuzzCorporaAsTheLibrary)
{
    int compared = 0;
    QDirIterator files(QStringLiteral(VELMORANT_SOURCE_DIR "/fuzz/corpus"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string text = file.readAll().toStdString();
        const Json expected = Json::parse(text, nullptr, false);
        const Json got = json::parseOrDiscarded(text);
        if (expected.is_discarded()) {
            EXPECT_TRUE(got.is_discarded()) << file.fileName().toStdString();
            continue;
        }
        EXPECT_EQ(got.dump(), expected.dump()) << file.fileName().toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 20);
}
