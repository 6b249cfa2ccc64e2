// What an engine's output block means: the fixed fragments the engines print.
// A block is matched as a whole, the fragments anywhere in it.
#pragma once

#include <QString>

namespace velmorant {

enum class EngineOutput { nothing, started, failed };

// "started at utun" or "started at velmorant_tun"; else "fatal error".
EngineOutput singBoxOutput(const QString &block);
// "started" together with "[Warning] core: Xray"; else "failed to load config".
EngineOutput xrayOutput(const QString &block);
// "mieru started" (whatever else the block holds); else one of the failure words.
EngineOutput mieruOutput(const QString &block);
// One of the failure words; naive reports no start of its own.
EngineOutput naiveOutput(const QString &block);

} // namespace velmorant
