#include "core/utils/cmd/process_records.h"

namespace velmorant {

CommandNotifier *commandNotifier()
{
    static CommandNotifier notifier;
    return &notifier;
}

} // namespace velmorant
