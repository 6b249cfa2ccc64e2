#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>

namespace velmorant {

// Controllers registered by type: each is created at its first look-up and that
// one instance is kept for the life of the program.
class DependencyContainer {
public:
    template <class T>
    static void lazyPut(std::function<std::unique_ptr<T>()> factory)
    {
        registerFactory(typeid(T), [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); });
    }

    // Throws std::logic_error when nothing is registered for the type.
    template <class T>
    static T &find()
    {
        return *static_cast<T *>(instance(typeid(T)).get());
    }

    template <class T>
    static bool isRegistered()
    {
        return isRegistered(typeid(T));
    }

    // Drops every registration and instance (the end of a test, or of the program).
    static void reset();

private:
    static void registerFactory(std::type_index type, std::function<std::shared_ptr<void>()> factory);
    static std::shared_ptr<void> instance(std::type_index type);
    static bool isRegistered(std::type_index type);
};

} // namespace velmorant
