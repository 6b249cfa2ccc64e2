#include "core/utils/cmd/process_records.h"

namespace velmorant {

ProcessRecords &processRecords()
{
    static ProcessRecords records;
    return records;
}

CommandNotifier *commandNotifier()
{
    static CommandNotifier notifier;
    return &notifier;
}

} // namespace velmorant
