// What a step gives, as text: its result, or its failure's message, so that
// two ways of doing one thing compare in a single expectation.
#pragma once

#include <exception>
#include <string>

namespace velmorant::testing {

template <class Write>
std::string outcome(Write &&write)
{
    try {
        return write();
    } catch (const std::exception &error) {
        return std::string("throws: ") + error.what();
    }
}

} // namespace velmorant::testing
