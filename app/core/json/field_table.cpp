/*
 * Names a JSON value's type for type-error messages, giving integers and reals separate names.
 */
#include "core/json/field_table.h"

namespace velmorant::json {

std::string typeName(const Json &value)
{
    if (value.is_number_integer())
        return "integer";
    if (value.is_number_float())
        return "real";
    return value.type_name();
}

void throwTypeError(const std::string &expected, const Json &value)
{
    throw JsonTypeError("expected " + expected + ", got " + typeName(value));
}

} // namespace velmorant::json
