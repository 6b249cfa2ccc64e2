/*
 * Parses JSON text into an ordered Json under the size limits in Limits: text bytes, total values,
 * nesting depth, members per object, elements per array, and elements under one counted key.
 * Builder receives value events and does all the limit checks. parse() and parseOrDiscarded() feed
 * it through the library's event parser in one call. SteppedParse drives the library's lexer a
 * given number of tokens per step(), so a long text can be read in slices. abandon() hands a
 * half-built tree to SlicedRelease, which frees it a few values per step().
 */
#include "core/json/parse.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmorant::json {

namespace {

#if JSON_DIAGNOSTICS
#error "the builder fills objects directly, which would leave the diagnostics' parent links unset"
#endif

// Builds the value from the parser's events, within the limits. Arrays grow
// in place (their elements move); an object's members wait in a list of their
// own until it closes.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The limits are kept by reference and must outlive the builder; State passes its own copy.
    Builder(bool throwing, const Limits &limits) : m_throwing(throwing), m_limits(limits) {}

    bool null() { return putScalar(Json()); }
    bool boolean(bool value) { return putScalar(Json(value)); }
    bool number_integer(number_integer_t value) { return putScalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return putScalar(Json(value)); }
    // The number's source text is ignored; only the parsed value is kept.
    bool number_float(number_float_t value, const string_t &) { return putScalar(Json(value)); }
    bool string(string_t &value)
    {
        // Checked before the move; a limit breach throws LimitError whether or not the builder was
        // made throwing.
        checkText(value);
        return putScalar(Json(std::move(value)));
    }
    bool binary(binary_t &value) { return putScalar(Json::binary(std::move(value))); }

    // The size hint is unused; SteppedParse passes 0.
    bool start_object(std::size_t)
    {
        open(true);
        return true;
    }
    bool key(string_t &value)
    {
        checkText(value);
        // The key waits in the open object until put() pairs it with its value.
        m_open.back().key = std::move(value);
        return true;
    }
    // Members become an object only when it closes, so repeated keys are settled once over the
    // whole list.
    bool end_object()
    {
        Open open = std::move(m_open.back());
        m_open.pop_back();
        return put(objectOf(std::move(open.members)));
    }
    bool start_array(std::size_t)
    {
        open(false);
        return true;
    }
    bool end_array()
    {
        Json array = std::move(m_open.back().value);
        m_open.pop_back();
        return put(std::move(array));
    }

    // A syntax error rethrows the library's exception when throwing; otherwise it is recorded and
    // false stops the event parser.
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        m_errored = true;
        if (m_throwing)
            throw error;
        return false;
    }

    bool errored() const { return m_errored; }
    // Moves the root and each open container's partial contents into the release and empties the
    // stack, so nothing is freed here in one go.
    void giveUp(SlicedRelease &into)
    {
        into.add(std::move(m_root));
        for (Open &open : m_open) {
            into.add(std::move(open.value));
            into.add(std::move(open.members));
        }
        m_open.clear();
    }
    // Needs an open container; State calls it only after afterValue() found the stack non-empty.
    bool inArray() const { return !m_open.back().isObject; }
    bool atTop() const { return m_open.empty(); }
    Json take() { return std::move(m_root); }

private:
    // For an object, members collect the finished pairs and key holds the pending key; for an
    // array, value is the array itself.
    struct Open {
        bool isObject;
        bool counted; // an array under the counted key
        Json value; // an array's elements so far
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    // Below this many members a repeated key is found by looking at each.
    static constexpr std::size_t kLinearMembers = 16;

    // For example, the members a:1, b:2, a:3 give {"a":3,"b":2}.
    static Json objectOf(std::vector<std::pair<std::string, Json>> &&members)
    {
        Json object = Json::object();
        auto &map = object.get_ref<Json::object_t &>();
        map.reserve(members.size()); // no reallocation below: the index keeps views of the keys
        // A repeated key keeps its first place and takes the last value, as the library's parser does.
        if (members.size() <= kLinearMembers) {
            for (auto &[key, value] : members) {
                const auto found = map.find(key);
                if (found != map.end())
                    found->second = std::move(value);
                else
                    map.emplace_back(std::move(key), std::move(value));
            }
            return object;
        }
        // From 17 members on, a hash index from key to position replaces the scan of the map. Its
        // views point into the map's own keys, which stay put because of the reserve above.
        std::unordered_map<std::string_view, std::size_t> placed;
        placed.reserve(members.size());
        // A repeated key's value is moved to the first place; its own string stays in the list and
        // is dropped with it.
        for (auto &[key, value] : members) {
            const auto found = placed.find(key);
            if (found != placed.end()) {
                (map.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
                continue;
            }
            map.emplace_back(std::move(key), std::move(value));
            placed.emplace(std::string_view(map.back().first), map.size() - 1);
        }
        return object;
    }

    void checkText(const string_t &text) const
    {
        if (text.size() > m_limits.stringBytes)
            throw LimitError("a text longer than " + std::to_string(m_limits.stringBytes) + " bytes");
    }

    // Every scalar and every opened container counts once: [1,[2]] counts 4 values.
    void countValue()
    {
        if (++m_values > m_limits.values)
            throw LimitError("more than " + std::to_string(m_limits.values) + " values");
    }

    // The depth is checked before pushing: with depth 2, [[1]] is read and [[[1]]] throws at the
    // third opening.
    void open(bool isObject)
    {
        if (m_open.size() >= m_limits.depth)
            throw LimitError("nesting deeper than " + std::to_string(m_limits.depth) + " levels");
        countValue();
        // An array is counted only when it is directly the value of countedKey inside an object.
        // m_counted totals elements across all such arrays. An empty countedKey turns this off.
        const bool counted = !isObject && !m_limits.countedKey.empty() && !m_open.empty() && m_open.back().isObject
                             && m_open.back().key == m_limits.countedKey;
        // An object's value stays null and unused; an array starts as an empty array.
        m_open.push_back(Open{isObject, counted, isObject ? Json() : Json::array(), {}, {}});
    }

    bool putScalar(Json &&value)
    {
        countValue();
        return put(std::move(value));
    }

    // A value finished with nothing open becomes the root. Otherwise it joins the innermost
    // container, after that container's limit check.
    bool put(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open &open = m_open.back();
        if (open.isObject) {
            // With members set to 2, the third member of one object throws.
            if (open.members.size() >= m_limits.members)
                throw LimitError("an object of more than " + std::to_string(m_limits.members) + " members");
            open.members.emplace_back(std::move(open.key), std::move(value));
            return true;
        }
        if (open.value.size() >= m_limits.elements)
            throw LimitError("an array of more than " + std::to_string(m_limits.elements) + " elements");
        // Counted elements add to one running total, so two counted arrays of 3 elements reach 6
        // against countedElements.
        if (open.counted && ++m_counted > m_limits.countedElements)
            throw LimitError("more than " + std::to_string(m_limits.countedElements) + " elements under \""
                             + m_limits.countedKey + "\"");
        open.value.get_ref<Json::array_t &>().push_back(std::move(value));
        return true;
    }

    bool m_throwing;
    const Limits &m_limits;
    bool m_errored = false;
    std::size_t m_values = 0;
    std::size_t m_counted = 0;
    Json m_root;
    std::vector<Open> m_open;
};

} // namespace

// Incremented only in builds with test hooks; otherwise it stays at zero.
TextCounts &textCounts()
{
    static TextCounts counts;
    return counts;
}

namespace {

void countParsed()
{
#if VELMORANT_TEST_HOOKS
    ++textCounts().parsed;
#endif
}

} // namespace

// Throws the library's parse errors and LimitError; the result is the builder's root.
Json parse(std::string_view text, const Limits &limits)
{
    countParsed();
    Builder builder(true, limits);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

// Only syntax errors give the discarded value; limit breaches still throw LimitError from inside
// the builder.
Json parseOrDiscarded(std::string_view text, const Limits &limits)
{
    countParsed();
    Builder builder(false, limits);
    Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.errored())
        return Json(Json::value_t::discarded);
    return builder.take();
}

// The library's own lexer, with the grammar of its parser in a loop that can
// stop after any token and go on later.
struct SteppedParse::State {
    using Adapter = nlohmann::detail::iterator_input_adapter<const char *>;
    using Lexer = nlohmann::detail::lexer<Json, Adapter>;
    using Token = Lexer::token_type;

    // What the grammar accepts next; Done is reached after the end of input follows the root
    // value.
    enum class Expect { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, EndOfInput, Done };

    // Member order matters: text is set before the lexer, which reads its buffer, and limits
    // before builder, which keeps a reference to it.
    State(std::string &&source, const Limits &given)
        : text(std::move(source)), limits(given), builder(true, limits),
          lexer(Adapter(text.data(), text.data() + text.size()), false)
    {
    }

    // Raised as the library's parse_error 101 at the lexer's current position.
    [[noreturn]] void fail(const std::string &what) const
    {
        throw nlohmann::detail::parse_error::create(101, lexer.get_position(),
                                                    "syntax error while parsing value - " + what, nullptr);
    }

    // Closing the root value leaves only the end of input to expect.
    void afterValue() { expect = builder.atTop() ? Expect::EndOfInput : Expect::CommaOrEnd; }

    // An opening bracket waits for the first key, element or close. A scalar goes to the builder,
    // then afterValue() chooses the next state.
    void value(Token token)
    {
        switch (token) {
        case Token::begin_object:
            builder.start_object(0);
            expect = Expect::KeyOrEnd;
            return;
        case Token::begin_array:
            builder.start_array(0);
            expect = Expect::ValueOrEnd;
            return;
        case Token::literal_null:
            builder.null();
            break;
        case Token::literal_true:
            builder.boolean(true);
            break;
        case Token::literal_false:
            builder.boolean(false);
            break;
        case Token::value_integer:
            builder.number_integer(lexer.get_number_integer());
            break;
        case Token::value_unsigned:
            builder.number_unsigned(lexer.get_number_unsigned());
            break;
        case Token::value_float: {
            const double number = lexer.get_number_float();
            // An overflowing literal such as 1e999 reads as infinity and is refused with
            // out_of_range 406.
            if (!std::isfinite(number))
                throw nlohmann::detail::out_of_range::create(
                    406, "number overflow parsing '" + lexer.get_token_string() + "'", nullptr);
            builder.number_float(number, {});
            break;
        }
        case Token::value_string:
            builder.string(lexer.get_string());
            break;
        // fail() never returns, so this case does not run into the default.
        case Token::parse_error:
            fail(std::string(lexer.get_error_message()));
        default:
            fail("unexpected '" + lexer.get_token_string() + "'");
        }
        afterValue();
    }

    // Callers pass only a close that matches the innermost container.
    void closeInto(Token token)
    {
        if (token == Token::end_array)
            builder.end_array();
        else
            builder.end_object();
        afterValue();
    }

    void next(Token token)
    {
        switch (expect) {
        case Expect::ValueOrEnd:
            // ValueOrEnd holds only right after '[', so [] closes empty. A ']' after a comma
            // arrives in Value and fails as unexpected, which refuses trailing commas.
            if (token == Token::end_array) {
                closeInto(token);
                return;
            }
            [[fallthrough]];
        case Expect::Value:
            value(token);
            return;
        case Expect::KeyOrEnd:
            // Likewise {} closes empty, while a '}' after a comma fails as a missing key.
            if (token == Token::end_object) {
                closeInto(token);
                return;
            }
            [[fallthrough]];
        case Expect::Key:
            if (token != Token::value_string)
                fail("object key expected");
            builder.key(lexer.get_string());
            expect = Expect::Colon;
            return;
        case Expect::Colon:
            if (token != Token::name_separator)
                fail("':' expected");
            expect = Expect::Value;
            return;
        case Expect::CommaOrEnd:
            if (token == Token::value_separator) {
                // After a comma inside an object a key must follow, so {"a":1,} fails.
                expect = builder.inArray() ? Expect::Value : Expect::Key;
                return;
            }
            // The close must match the innermost container: [1} fails.
            if ((token == Token::end_array && builder.inArray()) || (token == Token::end_object && !builder.inArray())) {
                closeInto(token);
                return;
            }
            fail("',' or a closing bracket expected");
        case Expect::EndOfInput:
            // Any token after the root value fails, so text such as 1 2 is refused.
            if (token != Token::end_of_input)
                fail("end of input expected");
            expect = Expect::Done;
            return;
        case Expect::Done:
            return;
        }
    }

    std::string text;
    Limits limits;
    Builder builder;
    Lexer lexer;
    Expect expect = Expect::Value;
};

SteppedParse::SteppedParse(std::string text, const Limits &limits)
    : m_state(std::make_unique<State>(std::move(text), limits))
{
}

SteppedParse::~SteppedParse() = default;

// Scans at most `tokens` tokens and reports whether the whole text is read; errors throw from
// inside. The text [1] takes 4 tokens with the end of input: step(3) returns false, then step(1)
// returns true.
bool SteppedParse::step(std::size_t tokens)
{
    State &state = *m_state;
    for (std::size_t i = 0; i < tokens && state.expect != State::Expect::Done; ++i)
        state.next(state.lexer.scan());
    return state.expect == State::Expect::Done;
}

// Meant for after step() returned true; before that the root may still be null. Clearing the text
// leaves the lexer nothing to scan, and step() scans nothing once Done.
Json SteppedParse::take()
{
    Json document = m_state->builder.take();
    // The text goes with its reading: a large reply's text is not held
    // beside everything read from it.
    m_state->text = std::string();
    return document;
}

// For a parse stopped early: the partial tree goes to a release that is freed by repeated step()
// calls.
SlicedRelease SteppedParse::abandon()
{
    SlicedRelease release;
    m_state->builder.giveUp(release);
    return release;
}

// Resetting the value also leaves the moved-from container null.
void SlicedRelease::add(Json &&value)
{
    if (value.is_array() || value.is_object())
        m_values.push_back(std::move(value));
    // A scalar frees at most one buffer: it goes now.
    value = nullptr;
}

// Empty member lists are not queued.
void SlicedRelease::add(Members &&members)
{
    if (!members.empty())
        m_members.push_back(std::move(members));
}

// Each count either detaches one element or drops one emptied container. Detached containers are
// queued and scalars freed. For [[1,2]]: detach [1,2], free 2, free 1, drop the inner array, drop
// the outer; step(5) then returns true.
bool SlicedRelease::step(std::size_t values)
{
    // Containers lose their elements from the back, one a count, so that no
    // single destruction below runs over more than one value's own storage.
    for (std::size_t freed = 0; freed < values; ++freed) {
        // Pending member lists go first; each value taken from them passes through add().
        if (!m_members.empty()) {
            Members &members = m_members.back();
            Json value = std::move(members.back().second);
            members.pop_back();
            if (members.empty())
                m_members.pop_back();
            add(std::move(value));
            continue;
        }
        if (m_values.empty())
            return true;
        Json &top = m_values.back();
        Json inner;
        if (top.is_array() && !top.empty()) {
            auto &array = top.get_ref<Json::array_t &>();
            inner = std::move(array.back());
            array.pop_back();
        } else if (top.is_object() && !top.empty()) {
            auto &object = top.get_ref<Json::object_t &>();
            inner = std::move(object.back().second);
            object.pop_back();
        } else {
            // An emptied container goes, freeing only its own storage, and counts as one.
            m_values.pop_back();
            continue;
        }
        add(std::move(inner));
    }
    return m_values.empty() && m_members.empty();
}

} // namespace velmorant::json
