#include "core/json/write.h"

#include <array>
#include <charconv>

namespace velmorant::json {

namespace {

// Per byte: 0 written as it is, 1 escaped, 2 not ASCII.
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
    return kinds;
}();

void writeEscaped(std::string &out, unsigned char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default: {
        static const char digits[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
        out.append(escaped, sizeof escaped);
    }
    }
}

void writeText(std::string &out, const std::string &text)
{
    const std::size_t start = out.size();
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const unsigned char kind = kByteKinds[c];
        if (kind == 0)
            continue;
        if (kind == 2) {
            // Other than ASCII: the library's own escaping and UTF-8 check.
            out.resize(start);
            out += Json(text).dump();
            return;
        }
        out.append(text, plain, i - plain);
        plain = i + 1;
        writeEscaped(out, c);
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

template <class Integer>
void writeInteger(std::string &out, Integer value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void writeValue(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.get_ref<const Json::object_t &>()) {
            if (!first)
                out += ',';
            first = false;
            writeText(out, key);
            out += ':';
            writeValue(out, member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json &item : value.get_ref<const Json::array_t &>()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        writeText(out, value.get_ref<const std::string &>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::number_integer:
        writeInteger(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        writeInteger(out, value.get<std::uint64_t>());
        return;
    default:
        // Reals, binary values and discarded ones as the library writes them.
        out += value.dump();
        return;
    }
}

} // namespace

std::string write(const Json &value)
{
    std::string out;
    out.reserve(4096); // a configuration's text, without growing
    writeValue(out, value);
    return out;
}

} // namespace velmorant::json
