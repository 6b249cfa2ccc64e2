// Compact JSON text of an ordered JSON value, byte for byte what Json::dump()
// gives, at a fraction of its cost: the library's serializer decodes every
// byte of every text as UTF-8 and writes through a virtual call per piece.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velmorant::json {

using Json = nlohmann::ordered_json;

// Throws nlohmann's type_error for a text that is not UTF-8, as Json::dump() does.
std::string write(const Json &value);
// The same for a document given up, which is freed on the way: leaves first,
// cheaper than the library's destructor, which moves every node of a tree onto
// a growing list of its own before freeing it.
std::string write(Json &&value);

// Frees a document's members leaves first, leaving it an empty array or object.
void release(Json &value);

} // namespace velmorant::json
