// JSON text to an ordered JSON value, the same value and the same errors as
// Json::parse, without its cost of growing objects: the ordered map's entries
// hold a const key, so each time an object grows the library copies (not
// moves) every member read so far, whole subtrees included. Here an object's
// members are gathered first and put into a map of the right size.
//
// Every parse is bounded while it reads: the library's copies, comparisons and
// dump() recurse once per level, so a tree nested a million levels deep (a few
// kilobytes of gzip) would end the process wherever it is first copied or
// printed. Limits stop the reading before such a tree exists.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmorant::json {

using Json = nlohmann::ordered_json;

struct Limits {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::size_t depth = 128; // arrays and objects inside each other
    std::size_t values = none; // every value of the document, containers included
    std::size_t stringBytes = none; // one text or key
    std::size_t members = none; // of one object, a repeated key counted again
    std::size_t elements = none; // of one array
    // Elements of every array held under this key, all such arrays together.
    std::string countedKey{};
    std::size_t countedElements = none;
};

// A document beyond one of its limits. The text names the limit, never the content.
class LimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Test-hook builds count the texts parse and parseOrDiscarded read and the
// texts written (write, Writer::take), so that a test can see how often a
// piece of work turns documents into text and back; other builds count nothing.
struct TextCounts {
    std::size_t parsed = 0;
    std::size_t written = 0;
};
TextCounts &textCounts();

// Throws nlohmann's parse_error (or out_of_range for a number too large) as
// Json::parse does, and LimitError.
Json parse(std::string_view text, const Limits &limits = {});

// None (a discarded value) for text that is not JSON, as Json::parse(text,
// nullptr, false); a document beyond the limits still throws LimitError.
Json parseOrDiscarded(std::string_view text, const Limits &limits = {});

// Frees a large tree a few values per call: dropping millions of values at
// once holds the loop as long as reading them did.
class SlicedRelease {
public:
    using Members = std::vector<std::pair<std::string, Json>>;
    void add(Json &&value);
    void add(Members &&members);
    // Frees up to `values` more values; true once everything is freed.
    bool step(std::size_t values);

private:
    std::vector<Json> m_values;
    std::vector<Members> m_members;
};

// The same reading a few tokens per call, so a long text takes several turns
// of the loop instead of one. Holds the text.
class SteppedParse {
public:
    SteppedParse(std::string text, const Limits &limits);
    ~SteppedParse();
    SteppedParse(const SteppedParse &) = delete;
    SteppedParse &operator=(const SteppedParse &) = delete;

    // Reads up to `tokens` more tokens; true once the document is whole. Throws
    // as parse does.
    bool step(std::size_t tokens);
    // The document, once step gave true.
    Json take();
    // What was read so far, to free in slices after step threw; the parse is
    // then empty.
    SlicedRelease abandon();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmorant::json
