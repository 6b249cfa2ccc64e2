/*
 * Keeps one process-wide table from type to factory and lazily made instance; registering stores a
 * factory, the first look-up builds the instance, and later look-ups hand back that same instance
 * until reset() clears the table.
 */
#include "core/dependency_container.h"

#include <map>
#include <string>

namespace velmorant {

namespace {

struct Entry {
    std::function<std::shared_ptr<void>()> factory;
    std::shared_ptr<void> instance;
};

std::map<std::type_index, Entry> &registry()
{
    // Allocated with new and never deleted, so the table and the instances in it are not destroyed
    // during static destruction at exit; only reset() drops them.
    static auto *const entries = new std::map<std::type_index, Entry>;
    return *entries;
}

} // namespace

void DependencyContainer::registerFactory(std::type_index type, std::function<std::shared_ptr<void>()> factory)
{
    // Registering a type again replaces its factory and drops any instance already built from the
    // old one.
    registry()[type] = Entry{std::move(factory), nullptr};
}

std::shared_ptr<void> DependencyContainer::instance(std::type_index type)
{
    const auto found = registry().find(type);
    if (found == registry().end())
        throw std::logic_error(std::string("no controller registered for ") + type.name());
    Entry &entry = found->second;
    // A factory that throws leaves the entry empty, so the next look-up calls it again.
    if (!entry.instance)
        entry.instance = entry.factory();
    return entry.instance;
}

bool DependencyContainer::isRegistered(std::type_index type)
{
    return registry().count(type) != 0;
}

void DependencyContainer::reset()
{
    registry().clear();
}

} // namespace velmorant
