// Runs Debian's v2ray checker over a written configuration.
#pragma once

#include "core/json/field_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmorant::testing {

struct EngineVerdict {
    bool accepted = false;
    std::string output; // what the checker printed
};

// The checker's program, or none when it is not installed.
std::optional<std::string> v2rayChecker();

// Checks `config` with `v2ray -test -config FILE`. The checker predates the
// "fakedns" sniffing target, so that target is taken out first.
EngineVerdict checkWithV2ray(const json::Json &config);

} // namespace velmorant::testing

// Skips the test when the checker is absent; fails it when the checker refuses.
#define EXPECT_ENGINE_ACCEPTS(config)                                                                                  \
    do {                                                                                                               \
        if (!::velmorant::testing::v2rayChecker())                                                                     \
            GTEST_SKIP() << "v2ray is not installed; the engine check did not run";                                    \
        const auto verdict_ = ::velmorant::testing::checkWithV2ray(config);                                            \
        EXPECT_TRUE(verdict_.accepted) << verdict_.output << "\n" << (config).dump(2);                                 \
    } while (false)
