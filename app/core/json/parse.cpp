#include "core/json/parse.h"

#include <string>
#include <utility>
#include <vector>

namespace velmorant::json {

namespace {

#if JSON_DIAGNOSTICS
#error "the builder fills objects directly, which would leave the diagnostics' parent links unset"
#endif

// Builds the value from the parser's events. Arrays grow in place (their
// elements move); an object's members wait in a list of their own until it
// closes.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit Builder(bool throwing) : m_throwing(throwing) {}

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return put(Json(value)); }
    bool string(string_t &value) { return put(Json(std::move(value))); }
    bool binary(binary_t &value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t)
    {
        m_open.push_back(Open{true, Json(), {}, {}});
        return true;
    }
    bool key(string_t &value)
    {
        m_open.back().key = std::move(value);
        return true;
    }
    bool end_object()
    {
        Open open = std::move(m_open.back());
        m_open.pop_back();
        Json object = Json::object();
        auto &map = object.get_ref<Json::object_t &>();
        map.reserve(open.members.size());
        for (auto &[key, value] : open.members) {
            // A repeated key keeps its first place and takes the last value, as the library's parser does.
            const auto found = map.find(key);
            if (found != map.end())
                found->second = std::move(value);
            else
                map.emplace_back(std::move(key), std::move(value));
        }
        return put(std::move(object));
    }
    bool start_array(std::size_t)
    {
        m_open.push_back(Open{false, Json::array(), {}, {}});
        return true;
    }
    bool end_array()
    {
        Json array = std::move(m_open.back().value);
        m_open.pop_back();
        return put(std::move(array));
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        m_errored = true;
        if (m_throwing)
            throw error;
        return false;
    }

    bool errored() const { return m_errored; }
    Json take() { return std::move(m_root); }

private:
    struct Open {
        bool isObject;
        Json value; // an array's elements so far
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    bool put(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open &open = m_open.back();
        if (open.isObject)
            open.members.emplace_back(std::move(open.key), std::move(value));
        else
            open.value.get_ref<Json::array_t &>().push_back(std::move(value));
        return true;
    }

    bool m_throwing;
    bool m_errored = false;
    Json m_root;
    std::vector<Open> m_open;
};

} // namespace

Json parse(std::string_view text)
{
    Builder builder(true);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

Json parseOrDiscarded(std::string_view text)
{
    Builder builder(false);
    Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.errored())
        return Json(Json::value_t::discarded);
    return builder.take();
}

} // namespace velmorant::json
