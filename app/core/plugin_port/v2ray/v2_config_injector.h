// Completes a server's configuration before a start. For now only the two
// hooks the Xray writer calls, passing their values through unchanged.
#pragma once

#include "core/json/field_table.h"

namespace velmorant {

class V2ConfigInjector {
public:
    // The value to write under "outbounds" (an array or null) in place of `outbounds`.
    static json::Json injectV2rayBlockOutboundRule(json::Json outbounds, bool isObservatory = false);
    // The routing object to write in place of `routing` (an object or null).
    static json::Json injectV2rayDomainRuleSet(json::Json routing);
};

} // namespace velmorant
