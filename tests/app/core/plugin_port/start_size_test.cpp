// What a start would build, counted on the record before anything is built.
#include "core/plugin_port/start_size.h"

#include <gtest/gtest.h>

using namespace velmorant;

// A configuration text's values are counted without parsing it: what only
// looks like the end of a string must not hide the values after it, and a
// text an engine reads as several values counts as them.
TEST(StartSize, ATextsValuesAreCountedWithThoseInsideItsStrings)
{
    const struct {
        const char *text;
        std::size_t values;
    } rows[] = {
        {R"([1,2,3])", 3},
        {R"({"a":[1,{"b":2}],"c":"x"})", 5},
        {R"(["a,b","[{{",1])", 4},
        {R"({"plugin_opts":"k1=v;k2=v;k3"})", 3},
        {R"(["h2%2Chttp%2F1.1%2ch3"])", 3},
        {R"(["\\",1,1,1])", 4},
        {R"(["\"",1,1])", 3},
        {R"(["\\\"",1])", 2},
        {"", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(StartSize::valuesInText(row.text), row.values) << row.text;
}

// Option strings, comma lists and a share link's query count as their values.
TEST(StartSize, AStringCountsEachValueAnEngineReadsInIt)
{
    const struct {
        const char *text;
        std::size_t values;
    } rows[] = {
        {"", 1},
        {"tls;host=a.example;path=/x", 3},
        {"h2,http/1.1", 2},
        {"trojan://pw@h.example.net:443?security=tls&alpn=h2%2Chttp%2F1.1%2Ch3&sni=h.example.net", 5},
        {"MAP a.example 1.1.1.1, EXCLUDE b.example", 2},
        {"%2", 1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(StartSize::valuesInString(row.text), row.values) << row.text;
}
