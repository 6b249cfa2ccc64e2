/*
 * Turns a JSON tree, or records fed to a Writer by hand, into compact text through one growing
 * buffer whose cursor m_used marks the bytes written so far. Every string and key goes through
 * writeText, which scans its bytes once and takes one of three paths: a plain copy, an inline
 * escape loop, or the library's dump for text that is not ASCII. Writer's own methods use the same
 * helpers as writeValue, so a record written by hand and a tree written by write() come out alike.
 */
#include "core/json/write.h"

#include "core/json/parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace velmorant::json {

namespace {

// Per byte: 0 written as it is, 1 escaped, 2 not ASCII.
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
    return kinds;
}();

void writeEscaped(Writer &out, unsigned char c)
{
    switch (c) {
    case '"':
        out.put("\\\"");
        return;
    case '\\':
        out.put("\\\\");
        return;
    case '\b':
        out.put("\\b");
        return;
    case '\t':
        out.put("\\t");
        return;
    case '\n':
        out.put("\\n");
        return;
    case '\f':
        out.put("\\f");
        return;
    case '\r':
        out.put("\\r");
        return;
    default: {
        static const char digits[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
        out.put(escaped, sizeof escaped);
    }
    }
}

void writeText(Writer &out, std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    unsigned char kinds = 0;
    // ORing the kinds tells in one pass whether any byte needs escaping (bit 1) and whether any is
    // not ASCII (bit 2); a text with both gives 3 and still takes the library path.
    for (std::size_t i = 0; i < size; ++i)
        kinds |= kByteKinds[bytes[i]];
    if (kinds == 0) {
        // The common case: one copy between the quotes.
        char *to = out.room(size + 2);
        to[0] = '"';
        std::memcpy(to + 1, text.data(), size);
        to[size + 1] = '"';
        out.advance(size + 2);
        return;
    }
    if (kinds & 2) {
        // Other than ASCII: the library's own escaping and UTF-8 check.
        out.put(Json(std::string(text)).dump());
        return;
    }
    out.put('"');
    // plain marks the start of the run not yet copied, and each escaped byte flushes that run and
    // skips itself; for a, newline, b the output is the run "a", the escape \n, then the last run
    // "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (kByteKinds[bytes[i]] == 0)
            continue;
        out.put(text.data() + plain, i - plain);
        plain = i + 1;
        writeEscaped(out, bytes[i]);
    }
    out.put(text.data() + plain, size - plain);
    out.put('"');
}

template <class Integer>
void writeInteger(Writer &out, Integer value)
{
    // Twenty-four bytes hold any 64-bit integer: the longest, the smallest signed value or the
    // largest unsigned one, takes 20 characters, so to_chars cannot run out of room.
    char *to = out.room(24);
    const auto end = std::to_chars(to, to + 24, value).ptr;
    out.advance(static_cast<std::size_t>(end - to));
}

void writeValue(Writer &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out.put('{');
        bool first = true;
        for (const auto &[key, member] : value.get_ref<const Json::object_t &>()) {
            if (!first)
                out.put(',');
            first = false;
            writeText(out, key);
            out.put(':');
            writeValue(out, member);
        }
        out.put('}');
        return;
    }
    case Json::value_t::array: {
        out.put('[');
        bool first = true;
        for (const Json &item : value.get_ref<const Json::array_t &>()) {
            if (!first)
                out.put(',');
            first = false;
            writeValue(out, item);
        }
        out.put(']');
        return;
    }
    case Json::value_t::string:
        writeText(out, value.get_ref<const std::string &>());
        return;
    case Json::value_t::boolean:
        out.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return;
    case Json::value_t::null:
        out.put("null");
        return;
    case Json::value_t::number_integer:
        writeInteger(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        writeInteger(out, value.get<std::uint64_t>());
        return;
    default:
        // Reals, binary values and discarded ones as the library writes them.
        out.put(value.dump());
        return;
    }
}

// Deeper trees are left to the library's own loop, which needs no stack.
constexpr int kReleaseDepth = 64;

// Recursion stops past depth 64, and a subtree below that is destroyed whole when its parent at
// depth 64 clears its container. Strings, numbers and other scalars are left as they are.
void releaseMembers(Json &value, int depth)
{
    if (depth > kReleaseDepth)
        return;
    if (value.is_array()) {
        auto &items = value.get_ref<Json::array_t &>();
        for (Json &item : items)
            releaseMembers(item, depth + 1);
        items.clear();
    } else if (value.is_object()) {
        auto &members = value.get_ref<Json::object_t &>();
        for (auto &member : members)
            releaseMembers(member.second, depth + 1);
        members.clear();
    }
}

} // namespace

Writer::Writer()
{
    // room() and advance() work on the string's size, not its capacity, so the buffer is filled
    // with real bytes up front and take() cuts it back to m_used.
    m_text.resize(4096); // a configuration's text, without growing
}

void Writer::countWritten()
{
#if VELMORANT_TEST_HOOKS
    ++textCounts().written;
#endif
}

void Writer::key(std::string_view key)
{
    // A comma follows any byte but '{', so a key after a finished member gets one, even when that
    // member's value was an empty object ending in '}'.
    if (m_used > 0 && m_text[m_used - 1] != '{')
        put(',');
    writeText(*this, key);
    put(':');
}

void Writer::text(std::string_view text)
{
    writeText(*this, text);
}

void Writer::integer(std::int64_t value)
{
    writeInteger(*this, value);
}

void Writer::value(const Json &value)
{
    writeValue(*this, value);
}

void release(Json &value)
{
    releaseMembers(value, 0);
}

std::string write(Json &&value)
{
    std::string text = write(static_cast<const Json &>(value));
    // The text is made before release, which empties the value it is made from.
    release(value);
    return text;
}

std::string write(const Json &value)
{
    Writer out;
    writeValue(out, value);
    return std::move(out).take();
}

} // namespace velmorant::json
