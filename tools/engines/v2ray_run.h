// The xray stand-in's real mode: the configuration runs on Debian's V2Ray.
#pragma once

#include <nlohmann/json.hpp>

// Hands the configuration, adapted where V2Ray 4.34 refuses or lacks what
// Xray takes, to V2Ray ($VELMORANT_V2RAY, else /usr/bin/v2ray) on its standard
// input, and prints on standard output the lines the program reads of Xray:
// the start line once V2Ray reports its start, the failure line when V2Ray
// ends before that. V2Ray's own output, which may quote the configuration,
// goes only to $VELMORANT_STANDIN_DIR/xray.v2ray.log. Ends with V2Ray; V2Ray
// ends with it.
[[noreturn]] void runOnV2ray(nlohmann::ordered_json config);

// The adaptation alone: the configuration as V2Ray 4.34 takes it.
nlohmann::ordered_json adaptedForV2ray(nlohmann::ordered_json config);
