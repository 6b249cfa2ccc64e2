#include "core/utils/cmd/process_records.h"

namespace velmorant {


} // namespace velmorant
