// The dashboard's records from JSON text.
#include "dashboard_records.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmorant::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json = velmorant::json::Json::parse(data, data + size, nullptr, false);
    if (!json.is_discarded())
        velmorant::fuzz::dashboardRecords(json);
    return 0;
}
