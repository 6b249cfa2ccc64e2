// A controller made as the binding makes it: what it announces reaches the
// navigator and the toasts (composition/present.h).
#pragma once

#include "composition/present.h"

#include <memory>
#include <utility>

namespace velmorant::testing {

template <class Controller, class... Args>
std::unique_ptr<Controller> presented(Args &&...args)
{
    auto controller = std::make_unique<Controller>(std::forward<Args>(args)...);
    present(*controller);
    return controller;
}

} // namespace velmorant::testing
