/*
 * Maps one engine output block to started, failed or nothing, one function per engine. Each
 * function checks its start fragment before its failure fragment, so a block holding both counts
 * as started, and mieru and naive share one list of failure words.
 */
#include "core/utils/cmd/engine_output.h"

#include <QStringList>

namespace velmorant {

namespace {

// Matching is case-sensitive: a block with only "Error" or "FAILED" does not count as a failure.
bool holdsFailureWord(const QString &block)
{
    for (const char *word : {"error", "failed", "exception", "try again"})
        if (block.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

EngineOutput singBoxOutput(const QString &block)
{
    if (block.contains(QLatin1String("started at utun")) || block.contains(QLatin1String("started at velmorant_tun")))
        return EngineOutput::started;
    if (block.contains(QLatin1String("fatal error")))
        return EngineOutput::failed;
    return EngineOutput::nothing;
}

EngineOutput xrayOutput(const QString &block)
{
    // Both fragments must be present, in either order; a block with "started" alone stays nothing.
    if (block.contains(QLatin1String("started")) && block.contains(QLatin1String("[Warning] core: Xray")))
        return EngineOutput::started;
    if (block.contains(QLatin1String("failed to load config")))
        return EngineOutput::failed;
    return EngineOutput::nothing;
}

EngineOutput mieruOutput(const QString &block)
{
    if (block.contains(QLatin1String("mieru started")))
        return EngineOutput::started;
    return holdsFailureWord(block) ? EngineOutput::failed : EngineOutput::nothing;
}

EngineOutput naiveOutput(const QString &block)
{
    return holdsFailureWord(block) ? EngineOutput::failed : EngineOutput::nothing;
}

} // namespace velmorant
