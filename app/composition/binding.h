#pragma once

#include <QCoro/QCoroTask>

namespace velmorant {

class Session;
struct ProcessRecords;

// Registers the controllers, each made at its first look-up.
class AppBinding {
public:
    // One AppService with a freshly built account client serves every
    // repository; the client and the controllers keep `session` (not null),
    // which outlives them, and the engine controllers `records` (not null,
    // the command layer's), which outlive them too.
    static QCoro::Task<void> initControllers(Session *session, ProcessRecords *records);
};

} // namespace velmorant
