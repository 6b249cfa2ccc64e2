/*
 * Checks how enums map to wire texts through WireNames specializations. wireText gives a value's
 * text, fromWireText finds a value by exact text or returns the given fallback, and field tables
 * write enum members by text and read them back using the specialization's fallback. Optional
 * elements inside lists are written and read as null.
 */
#include "core/json/wire_enum.h"

#include <gtest/gtest.h>

using namespace velmorant::json;

namespace {

enum class Mode { tun, mixed, system };
enum class Level { low, high };

} // namespace

template <>
struct velmorant::json::WireNames<Mode> {
    // Texts may differ from enumerator names and may be empty, as system's is.
    static constexpr std::array<std::pair<Mode, std::string_view>, 3> values{
        {{Mode::tun, "tun"}, {Mode::mixed, "mixed-in"}, {Mode::system, ""}}};
    static constexpr Mode fallback = Mode::tun;
};

// Written only: no fallback, so not readable.
template <>
struct velmorant::json::WireNames<Level> {
    static constexpr std::array<std::pair<Level, std::string_view>, 2> values{
        {{Level::low, "LOW"}, {Level::high, "HIGH"}}};
};

namespace {

struct Holder {
    std::optional<Mode> mode;
    Level level = Level::low;
    std::optional<std::vector<std::optional<std::string>>> names;
    static const std::vector<Field<Holder>> &table()
    {
        static const std::vector<Field<Holder>> t{field("mode", &Holder::mode), field("level", &Holder::level),
                                                  field("names", &Holder::names)};
        return t;
    }
};

} // namespace

TEST(WireEnum, TextsAndExactLookUps)
{
    EXPECT_EQ(wireText(Mode::mixed), "mixed-in");
    EXPECT_EQ(wireText(Mode::system), "");
    EXPECT_EQ(fromWireText<Mode>("mixed-in", Mode::tun), Mode::mixed);
    EXPECT_EQ(fromWireText<Mode>("", Mode::tun), Mode::system);
    // Matching is case-sensitive, so a near miss gives the fallback.
    EXPECT_EQ(fromWireText<Mode>("Mixed-in", Mode::tun), Mode::tun);
    // The enumerator name is not looked up, only the wire text.
    EXPECT_EQ(fromWireText<Mode>("mixed", Mode::system), Mode::system);
    EXPECT_EQ(fromWireText<Mode>(std::nullopt, Mode::mixed), Mode::mixed);
}

TEST(WireEnum, FieldTablesWriteAndReadByWireText)
{
    Holder h;
    h.mode = Mode::mixed;
    h.level = Level::high;
    h.names = std::vector<std::optional<std::string>>{"a", std::nullopt};
    EXPECT_EQ(writeFields(h, Holder::table()).dump(), R"({"mode":"mixed-in","level":"HIGH","names":["a",null]})");

    Holder read;
    // An unknown text reads as the WireNames fallback, tun, rather than throwing.
    readFields(read, Json::parse(R"({"mode":"unknown","names":[null,"b"]})"), Holder::table());
    EXPECT_EQ(read.mode, Mode::tun);
    ASSERT_TRUE(read.names.has_value());
    EXPECT_EQ(*read.names, (std::vector<std::optional<std::string>>{std::nullopt, "b"}));
    // A plain member keeps its value when the key is absent.
    EXPECT_EQ(read.level, Level::low);

    // A number in place of an enum text or a string element is a type error.
    EXPECT_THROW(readFields(read, Json::parse(R"({"mode":1})"), Holder::table()), JsonTypeError);
    EXPECT_THROW(readFields(read, Json::parse(R"({"names":[1]})"), Holder::table()), JsonTypeError);
}

TEST(FieldTable, PlainMembersAreAlwaysWrittenAndReadWhenPresent)
{
    struct Plain {
        int port = 0;
        std::string host;
    };
    const std::vector<Field<Plain>> table{field("port", &Plain::port), field("host", &Plain::host)};
    // Plain members are written even with default values, as 0 and an empty string.
    EXPECT_EQ(writeFields(Plain{}, table).dump(), R"({"port":0,"host":""})");
    Plain p{7, "keep"};
    // A null value leaves the member as it was, so host stays "keep".
    readFields(p, Json::parse(R"({"port":443,"host":null})"), table);
    EXPECT_EQ(p.port, 443);
    EXPECT_EQ(p.host, "keep");
    EXPECT_THROW(readFields(p, Json::parse(R"({"port":"443"})"), table), JsonTypeError);
}
