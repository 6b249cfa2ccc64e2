#pragma once

#include <QCoro/QCoroTask>

namespace velmorant {

// Registers the controllers, each made at its first look-up.
class AppBinding {
public:
    // One AppService with a freshly built account client serves every repository.
    static QCoro::Task<void> initControllers();
};

} // namespace velmorant
