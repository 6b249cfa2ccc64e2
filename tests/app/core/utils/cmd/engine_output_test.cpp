/*
 * Checks the engine output readers against a table of log blocks. Each reader takes one block of
 * an engine's output and returns whether it shows that engine started, failed, or neither.
 */
#include "core/utils/cmd/engine_output.h"

#include <gtest/gtest.h>

using namespace velmorant;

TEST(EngineOutput, TheFragmentTablesOfEachEngine)
{
    using O = EngineOutput;
    struct Case {
        // The reader for one engine's output (sing-box, Xray, mieru or naive), called on the block
        // below.
        O (*read)(const QString &);
        const char *block;
        O expected;
    };
    // The rows pin down precedence: when a block holds both a start fragment and a failure
    // fragment, the result is started. Fragments must match exactly, so "Fatal Error" yields
    // nothing.
    const Case cases[] = {
        {singBoxOutput, "INFO inbound/tun: started at utun4021\n", O::started},
        {singBoxOutput, "started at velmorant_tun", O::started},
        {singBoxOutput, "started at utun then a fatal error", O::started}, // the start wins
        {singBoxOutput, "FATAL fatal error: bad", O::failed},
        {singBoxOutput, "INFO sing-box started", O::nothing},
        {singBoxOutput, "Fatal Error", O::nothing}, // fragments are matched as written
        {xrayOutput, "[Warning] core: Xray 1.8.4 started", O::started},
        {xrayOutput, "Xray 1.8.4 started", O::nothing}, // "started" alone is not the start
        {xrayOutput, "[Warning] core: Xray is starting", O::nothing},
        {xrayOutput, "main: failed to load config: x", O::failed},
        {xrayOutput, "[Warning] core: Xray started, failed to load config", O::started},
        {mieruOutput, "mieru started", O::started},
        {mieruOutput, "mieru started\nerror: something", O::started}, // accepted whatever else it holds
        {mieruOutput, "dial failed", O::failed},
        {mieruOutput, "exception caught", O::failed},
        {mieruOutput, "please try again", O::failed},
        {mieruOutput, "listening", O::nothing},
        {naiveOutput, "naive started", O::nothing},
        {naiveOutput, "error: bad", O::failed},
        {naiveOutput, "connect failed", O::failed},
    };
    // Each block is printed beside a failed expectation, so the row that broke is named.
    for (const Case &c : cases)
        EXPECT_EQ(c.read(QString::fromLatin1(c.block)), c.expected) << c.block;
}
