/*
 * Checks that lazyPut registers a factory without calling it, that find builds the instance on
 * first use and returns the same one afterwards, and that reset drops the registration so find
 * throws std::logic_error.
 */
#include "core/dependency_container.h"

#include <gtest/gtest.h>

using velmorant::DependencyContainer;

namespace {

// Counts its constructions through the given pointer.
struct Counted {
    explicit Counted(int *made) { ++*made; }
    int value = 0;
};

} // namespace

TEST(DependencyContainer, CreatesAtFirstLookUpAndKeepsOneInstance)
{
    int made = 0;
    DependencyContainer::lazyPut<Counted>([&made] { return std::make_unique<Counted>(&made); });
    EXPECT_TRUE(DependencyContainer::isRegistered<Counted>());
    EXPECT_EQ(made, 0) << "nothing is made before the first look-up";
    DependencyContainer::find<Counted>().value = 7;
    EXPECT_EQ(DependencyContainer::find<Counted>().value, 7);
    EXPECT_EQ(made, 1);
    DependencyContainer::reset();
    EXPECT_FALSE(DependencyContainer::isRegistered<Counted>());
    EXPECT_THROW(DependencyContainer::find<Counted>(), std::logic_error);
}
