/*
 * Checks that json::write produces exactly the text of the library's dump(): for scalars at their
 * limits, escaped and non-ASCII strings, nested containers, binary values, large inputs and a
 * discarded parse result. It also checks that invalid UTF-8 makes write throw the same type_error
 * with the same message, and that write and dump() agree on every parseable document in the fuzz
 * corpus.
 */
#include "core/json/write.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

using velmorant::json::Json;
namespace json = velmorant::json;

// The writer's text is the library's compact text, byte for byte.
TEST(JsonWrite, WritesWhatTheLibraryWrites)
{
    // Each control character from 0 to 0x1F sits between two letters, so every escape form dump()
    // picks for them is compared in one array.
    Json controls = Json::array();
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(std::string("a") + static_cast<char>(c) + "b");
    const Json values[] = {
        nullptr,
        true,
        false,
        0,
        -1,
        INT64_MIN,
        INT64_MAX,
        UINT64_MAX,
        1.5,
        -0.0,
        1e300,
        0.1,
        3.0,
        "",
        "plain",
        "quote\" back\\ slash/ del\x7f",
        "ثابت",
        "é😀 and \x01",
        controls,
        Json::array(),
        Json::object(),
        Json::array({Json::array(), Json::object(), Json::array({nullptr})}),
        Json::parse(R"({"z":1,"a":{"y":[1,2,{"k":null}],"b":"x\ty"},"key \"q\"":[{"q":true},{"p":-2.5e-7}]})"),
        Json::binary({1, 2, 3}),
        // Past the writer's first room: one long text, and many short pieces.
        std::string(9000, 'x') + "\"",
        Json(std::vector<int>(3000, 12345)),
    };
    // The streamed dump() is the failure message, so a mismatch names the input that differed.
    for (const Json &value : values)
        EXPECT_EQ(json::write(value), value.dump()) << value.dump();

    // With exceptions turned off, parsing an unterminated object yields a discarded value instead
    // of throwing, and write must still match dump() for it.
    Json discarded = Json::parse("{", nullptr, false);
    EXPECT_EQ(json::write(discarded), discarded.dump());
}

TEST(JsonWrite, RefusesTextThatIsNotUtf8AsTheLibraryDoes)
{
    const Json broken = Json{{"ok", "fine"},
                             {"bad", std::string("a\xff"
                                                 "b")}};
    // dump()'s own message is captured first, so write is held to the library's wording and not
    // only to the exception type.
    std::string expected;
    try {
        static_cast<void>(broken.dump());
    } catch (const Json::type_error &error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
        static_cast<void>(json::write(broken));
        ADD_FAILURE() << "written";
    } catch (const Json::type_error &error) {
        EXPECT_EQ(error.what(), expected);
    }
    // A lone lead byte in an object key must throw too, not only one in a value.
    EXPECT_THROW(static_cast<void>(json::write(Json{{std::string("k\xc3"), 1}})), Json::type_error);
}

// Every document of the fuzz corpora.
TEST(JsonWrite, WritesTheFuzzCorporaAsTheLibrary)
{
    int compared = 0;
    QDirIterator files(QStringLiteral(VELMORANT_SOURCE_DIR "/fuzz/corpus"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Json value = Json::parse(file.readAll().toStdString(), nullptr, false);
        // Corpus files that do not parse are skipped and are not counted toward the minimum of 20.
        if (value.is_discarded())
            continue;
        EXPECT_EQ(json::write(value), value.dump()) << file.fileName().toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 20);
}
