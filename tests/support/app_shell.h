#pragma once

#include "composition/app.h"

namespace velmorant::testing {

// The root view the test brought up; null when there is none.
inline App *shell()
{
    return qobject_cast<App *>(AppState::globalContext());
}

} // namespace velmorant::testing
