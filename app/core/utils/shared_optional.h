// An optional value that copies share until one of them is changed: a large
// value held alike by many records (a default engine layout, a country's
// servers) is kept once, and copying its record costs nothing.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace velmorant {

template <class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(T value) : m_value(std::make_shared<T>(std::move(value))) {}

    // Held read-only beside the other holders of `value` until changed; the
    // last holder left changes it in place, so it must not be made const.
    static SharedOptional sharing(std::shared_ptr<const T> value)
    {
        SharedOptional out;
        out.m_value = std::const_pointer_cast<T>(std::move(value));
        return out;
    }

    SharedOptional &operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    SharedOptional &operator=(T value)
    {
        m_value = std::make_shared<T>(std::move(value));
        return *this;
    }
    SharedOptional &operator=(std::optional<T> value)
    {
        if (value)
            return *this = std::move(*value);
        return *this = std::nullopt;
    }

    explicit operator bool() const noexcept { return m_value != nullptr; }
    bool has_value() const noexcept { return m_value != nullptr; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    // Changing access: a value held by others is copied first.
    T &operator*() { return own(); }
    T *operator->() { return &own(); }

    template <class... Args>
    T &emplace(Args &&...args)
    {
        m_value = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() noexcept { m_value.reset(); }

    // A copy of the value, or `fallback` when there is none.
    T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    // The value held beside this copy, read-only: it stays as it is while held.
    std::shared_ptr<const T> shared() const noexcept { return m_value; }
    bool sharesWith(const SharedOptional &other) const noexcept { return m_value && m_value == other.m_value; }
    // No other copy holds the value (none held counts too).
    bool soleHolder() const noexcept { return m_value.use_count() <= 1; }

private:
    T &own()
    {
        if (m_value && m_value.use_count() > 1)
            m_value = std::make_shared<T>(std::as_const(*m_value));
        return *m_value;
    }

    std::shared_ptr<T> m_value;
};

} // namespace velmorant
