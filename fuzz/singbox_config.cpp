// sing-box configurations as the service sends them and as the holder stores
// them: the root reader with every section, then the storage form.
#include "fuzz_support.h"

#include "core/json/write.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"

#include <cstddef>
#include <cstdint>

using velmorant::json::Json;
using velmorant::singbox::SingBoxCoreConfig;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmorant::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    velmorant::fuzz::roundTrip(
        json, [](const Json &j) { return SingBoxCoreConfig::fromJson(j); },
        [](const SingBoxCoreConfig &c) { return c.toJson({.forRunning = false}); }, "sing-box configuration");
    // The running text written from the records is the running tree's.
    velmorant::fuzz::ownErrorsOnly([&] {
        const SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(json);
        velmorant::fuzz::sameText([&] { return config.runText({}); },
                                  [&] { return velmorant::json::write(config.toJson({})); },
                                  "the running text differs from its tree's");
    });
    return 0;
}
