#include "core/json/parse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Texts the library reads, each read the same way by both readers.
const std::vector<std::string> kJsonReadTexts = {
    "null",
    "true",
    "-0",
    "12345678901234567890",
    "-9223372036854775808",
    "1.5e300",
    "\"\\u00e9\\ud83d\\ude00\"",
    "[]",
    "{}",
    "[[[]],{},[{}]]",
    R"({"z":1,"a":{"y":[1,2,{"k":null}],"b":"x"},"m":[{"q":true},{"p":false}]})",
    // A repeated key keeps its first place and its last value.
    R"({"a":1,"b":{"c":2},"a":{"d":[3]},"e":4,"b":5})",
    R"( { "spaced" : [ 1 , 2 ] , "unicode" : "ثابت" } )",
};

} // namespace

TEST(JsonParse, GivesTheLibrarysValue)
{
    for (const std::string &text : kJsonReadTexts)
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

namespace {

std::string nested(std::size_t levels, const std::string &inner = "")
{
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Read whole, or a token per step: the outcome as text ("read: <dump>", or
// the kind of failure).
std::string outcomeOf(const std::string &text, const json::Limits &limits, bool stepped)
{
    try {
        if (!stepped)
            return "read: " + json::parse(text, limits).dump();
        json::SteppedParse parse(text, limits);
        while (!parse.step(1)) {
        }
        return "read: " + parse.take().dump();
    } catch (const json::LimitError &) {
        return "beyond a limit";
    } catch (const Json::parse_error &) {
        return "not JSON";
    } catch (const Json::out_of_range &) {
        return "number out of range";
    }
}

} // namespace

// Each bound holds while the text is read: one past it fails, at it reads.
TEST(JsonParse, StopsAtEachLimitWhileReading)
{
    json::Limits depth;
    depth.depth = 64;
    json::Limits values;
    values.values = 5; // the array and four elements
    json::Limits text;
    text.stringBytes = 4;
    json::Limits servers;
    servers.countedKey = "servers";
    servers.countedElements = 3; // over every list under the key together
    json::Limits members;
    members.members = 3;
    json::Limits elements;
    elements.elements = 3;
    const struct {
        const char *name;
        std::string json;
        const json::Limits &limits;
        bool read;
    } cases[] = {
        {"64 levels", nested(64), depth, true},
        {"65 levels", nested(65), depth, false},
        {"65 levels of objects", std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'), depth, false},
        {"a million levels", nested(1'000'000), depth, false},
        {"a million levels, default bound", nested(1'000'000), json::Limits{}, false},
        {"four values in a list", "[1,2,3,4]", values, true},
        {"five values in a list", "[1,2,3,4,5]", values, false},
        {"nested lists count too", "[[],[],[],[]]", values, true},
        {"a text of four bytes", "[\"abcd\"]", text, true},
        {"a text of five bytes", "[\"abcde\"]", text, false},
        {"a key of five bytes", "{\"abcde\":1}", text, false},
        {"three servers in two lists", R"({"a":{"servers":[1,2]},"b":{"servers":[3]}})", servers, true},
        {"four servers in two lists", R"({"a":{"servers":[1,2]},"b":{"servers":[3,4]}})", servers, false},
        {"other lists are not counted", R"({"servers":[1,2,3],"other":[4,5,6]})", servers, true},
        {"three members", R"({"a":1,"b":{"c":1,"d":2,"e":3},"f":[1,2,3,4]})", members, true},
        {"four members", R"({"a":1,"b":2,"c":3,"d":4})", members, false},
        {"four members inside", R"({"a":{"b":1,"c":2,"d":3,"e":4}})", members, false},
        {"a repeated key counts again", R"({"a":1,"a":2,"a":3,"a":4})", members, false},
        {"three elements", R"({"a":[1,2,3],"b":[[1,2,3],{"c":4,"d":5,"e":6,"f":7}]})", elements, true},
        {"four elements", "[1,2,3,4]", elements, false},
        {"four elements inside", R"({"a":[[],[1,2,3,4]]})", elements, false},
    };
    for (const auto &c : cases) {
        for (const bool stepped : {false, true}) {
            const std::string outcome = outcomeOf(c.json, c.limits, stepped);
            EXPECT_EQ(outcome.starts_with("read: "), c.read)
                << c.name << (stepped ? " (stepped)" : "") << ": " << outcome;
            if (!c.read) {
                EXPECT_EQ(outcome, "beyond a limit") << c.name;
            }
        }
    }
}

// Reading a token at a time gives what one reading gives: the same value with
// its key order and repeated keys, the same refusals.
TEST(JsonParse, SteppedReadingGivesTheSameValueAndRefusals)
{
    std::string wide = "{";
    for (int i = 0; i < 300; ++i) // past the size at which repeated keys are looked up by hash
        wide += (i ? "," : "") + ("\"k" + std::to_string(i % 250) + "\":" + std::to_string(i));
    wide += "}";
    const std::string refused[] = {
        "",     "{",     "[1,]",       "{\"a\" 1}", "{\"a\":1}x", "tru", "1e999", "\"\\ud800\"",
        "{}{}", "[1 2]", "{\"a\":1,}", "{1:2}",     "]",          "[}",  "{]",
    };
    std::vector<std::string> texts = kJsonReadTexts;
    texts.push_back(wide);
    texts.insert(texts.end(), std::begin(refused), std::end(refused));
    for (const std::string &text : texts) {
        const std::string whole = outcomeOf(text, json::Limits{}, false);
        EXPECT_EQ(outcomeOf(text, json::Limits{}, true), whole) << text;
        const Json library = Json::parse(text, nullptr, false);
        if (library.is_discarded()) {
            EXPECT_FALSE(whole.starts_with("read")) << text;
        } else {
            EXPECT_EQ(whole, "read: " + library.dump()) << text;
        }
    }
}

// A document refused at a limit has built up to that many values: they are
// given up and freed a bounded number per call, never all in one.
TEST(JsonParse, ARefusedDocumentIsFreedASliceAtATime)
{
    json::Limits limits;
    limits.values = 30'000;
    std::string text = R"({"kept":{"list":[)";
    for (int i = 0; i < 20'000; ++i)
        text += i ? R"(,{"a":[1,"two"]})" : R"({"a":[1,"two"]})";
    text += "]}}";
    json::SteppedParse parse(text, limits);
    const auto readAll = [&parse] {
        while (!parse.step(4096)) {
        }
    };
    EXPECT_THROW(readAll(), json::LimitError);
    json::SlicedRelease partial = parse.abandon();
    int calls = 1;
    while (!partial.step(100))
        ++calls;
    // Each value takes one or two of a call's hundred: taken out of its container, then the container ends.
    EXPECT_GE(calls, 30'000 / 100);
    EXPECT_LE(calls, 2 * 30'000 / 100 + 1);
    EXPECT_TRUE(parse.abandon().step(1)) << "nothing is left in the parse";
}
