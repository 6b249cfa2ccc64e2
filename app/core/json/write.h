// Compact JSON text of an ordered JSON value, byte for byte what Json::dump()
// gives, at a fraction of its cost: the library's serializer decodes every
// byte of every text as UTF-8 and writes through a virtual call per piece.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmorant::json {

using Json = nlohmann::ordered_json;

// Throws nlohmann's type_error for a text that is not UTF-8, as Json::dump() does.
std::string write(const Json &value);
// The same for a document given up, which is freed on the way: leaves first,
// cheaper than the library's destructor, which moves every node of a tree onto
// a growing list of its own before freeing it.
std::string write(Json &&value);

// Writes the same compact text piece by piece, straight from records, with no
// tree in between. The caller opens and closes objects and arrays; keys and
// items take their commas themselves.
class Writer {
public:
    Writer();
    void beginObject() { put('{'); }
    void endObject() { put('}'); }
    void beginArray() { put('['); }
    void endArray() { put(']'); }
    // A member's key, after a comma unless it opens its object.
    void key(std::string_view key);
    // Before each item of an array: a comma unless it opens the array.
    void item()
    {
        if (m_used > 0 && m_text[m_used - 1] != '[')
            put(',');
    }
    // Throws nlohmann's type_error for a text that is not UTF-8.
    void text(std::string_view text);
    void boolean(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }
    void null() { put(std::string_view("null")); }
    void integer(std::int64_t value);
    void value(const Json &value); // a tree, as write() writes it
    std::string take() &&
    {
        countWritten();
        m_text.resize(m_used);
        return std::move(m_text);
    }

    // The text grows through a cursor into room made ahead, so that a piece
    // costs a copy and no call into the string's growth path.
    char *room(std::size_t size)
    {
        if (m_used + size > m_text.size())
            m_text.resize(std::max(m_text.size() * 2, m_used + size));
        return m_text.data() + m_used;
    }
    void put(char c)
    {
        *room(1) = c;
        ++m_used;
    }
    void put(const char *bytes, std::size_t size)
    {
        std::memcpy(room(size), bytes, size);
        m_used += size;
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
    // Counts `size` bytes written into room() as written.
    void advance(std::size_t size) { m_used += size; }

private:
    static void countWritten(); // textCounts(), parse.h

    std::string m_text;
    std::size_t m_used = 0;
};

// Frees a document's members leaves first, leaving it an empty array or object.
void release(Json &value);

} // namespace velmorant::json
