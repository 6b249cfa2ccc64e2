/*
 * Checks the field tables that map a record's members to JSON keys. writeFields builds a Json
 * object in table order, readFields fills members from one, writeObject streams the same text
 * through a Writer, and writeMembersOver merges two records' members. Optional members are written
 * only when set, unless marked Presence::Always, which writes null. Inner nests inside Outer to
 * test nested records and their errors.
 */
#include "core/json/field_table.h"

#include <gtest/gtest.h>

using namespace velmorant::json;

namespace {

struct Inner {
    std::optional<std::string> server;
    std::optional<int> port;
    static const std::vector<Field<Inner>> &table()
    {
        // The port member is written under "server_port": keys come from the table, not from
        // member names.
        static const std::vector<Field<Inner>> t{field("server", &Inner::server), field("server_port", &Inner::port)};
        return t;
    }
    Json toJson() const { return writeFields(*this, table()); }
    static Inner fromJson(const Json &j)
    {
        Inner i;
        readFields(i, j, table());
        return i;
    }
};

struct Outer {
    std::optional<std::string> type;
    std::optional<bool> enabled;
    std::optional<double> ratio;
    std::optional<std::int64_t> mtu;
    std::optional<std::vector<std::string>> names;
    std::optional<Inner> handshake;
    std::optional<std::string> tag;
    static const std::vector<Field<Outer>> &table()
    {
        static const std::vector<Field<Outer>> t{
            field("type", &Outer::type),
            field("enabled", &Outer::enabled),
            field("ratio", &Outer::ratio),
            field("mtu", &Outer::mtu),
            field("names", &Outer::names),
            field("handshake", &Outer::handshake, Presence::Always),
            field("tag", &Outer::tag, Presence::Always),
        };
        return t;
    }
    Json toJson() const { return writeFields(*this, table()); }
    static Outer fromJson(const Json &j)
    {
        Outer o;
        readFields(o, j, table());
        return o;
    }
};

} // namespace

TEST(FieldTable, WritesSetKeysInTableOrderAndAlwaysKeysAsNull)
{
    Outer o;
    o.tag = "proxy";
    o.ratio = 3;
    o.type = "vless";
    // Keys follow the table order, not the order of assignment, and the double 3 is written as
    // 3.0.
    EXPECT_EQ(o.toJson().dump(), R"({"type":"vless","ratio":3.0,"handshake":null,"tag":"proxy"})");
}

TEST(FieldTable, ReadsBackWhatItWrote)
{
    const std::string text =
        R"({"type":"tun","enabled":false,"ratio":0.5,"mtu":9000,"names":["a","b"],"handshake":{"server":"x.org","server_port":443},"tag":"tun-in"})";
    EXPECT_EQ(Outer::fromJson(Json::parse(text)).toJson().dump(), text);
}

TEST(FieldTable, AbsentAndNullLeaveFieldsUnsetUnknownKeysIgnored)
{
    // A null value counts as absent, the unknown "other" is skipped, and Always only affects
    // writing: handshake stays unset.
    const Outer o = Outer::fromJson(Json::parse(R"({"type":null,"other":1,"mtu":1500})"));
    EXPECT_FALSE(o.type.has_value());
    EXPECT_EQ(o.mtu, 1500);
    EXPECT_FALSE(o.handshake.has_value());
}

TEST(FieldTable, WrongTypesFailTheReadNamingTheKey)
{
    // Each case names the key the error must mention; for the nested handshake the innermost key
    // is named, and 9000.5 fails for the integer mtu.
    const struct {
        const char *json;
        const char *key;
    } cases[] = {
        {R"({"type":5})", "\"type\""},         {R"({"enabled":"true"})", "\"enabled\""},
        {R"({"mtu":9000.5})", "\"mtu\""},      {R"({"mtu":"9000"})", "\"mtu\""},
        {R"({"names":["a",1]})", "\"names\""}, {R"({"handshake":{"server_port":"443"}})", "\"server_port\""},
        {R"({"ratio":"1"})", "\"ratio\""},
    };
    for (const auto &c : cases) {
        try {
            Outer::fromJson(Json::parse(c.json));
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const JsonTypeError &error) {
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
    }
    // A top-level value that is not an object is refused.
    EXPECT_THROW(Outer::fromJson(Json::array()), JsonTypeError);
}

TEST(FieldTable, KeysAlreadyPresentKeepTheirPlace)
{
    Inner i;
    i.server = "a";
    i.port = 1;
    Json into = Json::parse(R"({"server_port":0,"type":"direct"})");
    // Keys already in the target get new values in place, keys the table does not know stay, and
    // new keys go at the end.
    EXPECT_EQ(writeFields(i, Inner::table(), into).dump(), R"({"server_port":1,"type":"direct","server":"a"})");
}

namespace {

// Shares "server_port" with Inner and has a key Inner lacks.
struct Over {
    std::optional<int> port;
    std::optional<bool> sniff;
    static const std::vector<Field<Over>> &table()
    {
        static const std::vector<Field<Over>> t{field("server_port", &Over::port, Presence::Always),
                                                field("sniff", &Over::sniff)};
        return t;
    }
};

// Writes a record straight to text with no Json tree in between.
template <class Record>
std::string streamed(const Record &record)
{
    Writer w;
    writeObject(record, Record::table(), w);
    return std::move(w).take();
}

} // namespace

TEST(FieldTable, WritesStraightToTextWhatTheTreeWrites)
{
    Outer full;
    // Quotes and non-ASCII text must be escaped and encoded as the tree's writer does.
    full.type = "vless \"q\" ثابت";
    full.enabled = false;
    full.ratio = 0.1;
    full.mtu = -9000;
    full.names = std::vector<std::string>{"a", "", "b\n"};
    full.handshake = Inner{"h", 443};
    full.tag = "proxy";
    Outer some;
    // An empty but set list is written as [] rather than left out.
    some.names = std::vector<std::string>{};
    for (const Outer &o : {Outer{}, some, full})
        EXPECT_EQ(streamed(o), write(o.toJson()));
    Outer broken;
    // A byte that is not valid UTF-8 must throw the library's type_error, as dumping a tree does.
    broken.type = std::string("a\xff");
    EXPECT_THROW(streamed(broken), Json::type_error);
}

TEST(FieldTable, MergedMembersKeepTheFirstRecordsPlaces)
{
    struct Case {
        Inner base;
        Over over;
    };
    const Case cases[] = {
        {{"a", 1}, {2, true}},             // shared key set in both: the base's place, the other's value
        {{"a", std::nullopt}, {2, true}},  // shared key only in the other: after the base's keys
        {{"a", 1}, {std::nullopt, false}}, // a key always written replaces with null
        {{}, {}},
    };
    for (const Case &c : cases) {
        Writer w;
        w.beginObject();
        writeMembersOver(c.base, Inner::table(), c.over, Over::table(), w);
        w.endObject();
        // The reference: the other record written over the base's Json object through writeFields.
        EXPECT_EQ(std::move(w).take(), write(writeFields(c.over, Over::table(), c.base.toJson())));
    }
}
