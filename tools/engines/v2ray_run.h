// The xray stand-in's real mode: the configuration runs on Debian's V2Ray.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

// Hands the configuration, its servers pointed where far_ends.h maps them and
// adapted where V2Ray 4.34 refuses or lacks what Xray takes, to V2Ray ($VELMORANT_V2RAY, else /usr/bin/v2ray) on its
// standard input, and prints on standard output the lines the program reads of Xray: the start line once V2Ray reports
// its start, the failure line when V2Ray ends before that. V2Ray's own output, which may quote the configuration, goes
// only to $VELMORANT_STANDIN_DIR/xray.v2ray.log. Ends with V2Ray and with its own starter; V2Ray ends with it, however
// it ends (a keeper process between them ends V2Ray).
[[noreturn]] void runOnV2ray(nlohmann::ordered_json config);

// The adaptation alone: the configuration as V2Ray 4.34 takes it.
nlohmann::ordered_json adaptedForV2ray(nlohmann::ordered_json config);

// Starts Debian's V2Ray with `arguments` behind a keeper process that ends it
// once this process ends, however it ends (the keeper holds a pipe from this
// process, and is not named after the engine); `stdio` becomes V2Ray's standard
// input, output and error (-1 leaves one as it is); the keeper closes
// `notForV2ray` first. Returns the keeper's process id (it ends with V2Ray's
// status), -1 when none could be started.
pid_t startKeptV2ray(const std::vector<std::string> &arguments, std::array<int, 3> stdio,
                     const std::vector<int> &notForV2ray);

// Ends V2Ray through its keeper and reaps the keeper.
void endKept(pid_t keeper);
