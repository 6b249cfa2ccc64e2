// The dashboard's records from JSON text.
#include "dashboard_records.h"

#include "core/json/parse.h"
#include "data/datastores/app_service.h"
#include "data/datastores/dashboard_payload.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmorant::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Through the bounded reader, as every dashboard reaches the records.
    velmorant::json::Json json;
    try {
        json = velmorant::json::parseOrDiscarded(std::string_view(reinterpret_cast<const char *>(data), size),
                                                 velmorant::DashboardPayload::limits());
    } catch (const velmorant::json::LimitError &) {
        return 0;
    }
    if (!json.is_discarded())
        velmorant::fuzz::dashboardRecords(json);
    return 0;
}
