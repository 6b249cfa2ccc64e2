// What a start would build, counted on the record before anything is built.
#include "core/plugin_port/start_size.h"

#include <gtest/gtest.h>

using namespace velmorant;

// A configuration text's values are counted without parsing it: what only
// looks like the end of a string must not hide the values after it.
TEST(StartSize, ATextsValuesAreCountedOutsideItsStringsOnly)
{
    const struct {
        const char *text;
        std::size_t values;
    } rows[] = {
        {R"([1,2,3])", 3},
        {R"({"a":[1,{"b":2}],"c":"x"})", 5},
        {R"(["a,b","[{{",1])", 3},
        {R"(["\\",1,1,1])", 4},
        {R"(["\"",1,1])", 3},
        {R"(["\\\"",1])", 2},
        {"", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(StartSize::valuesInText(row.text), row.values) << row.text;
}
