// Completes a server's configuration before a start. For now only the hooks
// the Xray and sing-box writers call, passing their values through unchanged.
#pragma once

#include "core/json/field_table.h"

namespace velmorant {

class V2ConfigInjector {
public:
    // The value to write under "outbounds" (an array or null) in place of `outbounds`.
    static json::Json injectV2rayBlockOutboundRule(json::Json outbounds, bool isObservatory = false);
    // The routing object to write in place of `routing` (an object or null).
    static json::Json injectV2rayDomainRuleSet(json::Json routing);

    // The object to write under "dns" in place of `dns`.
    static json::Json injectSingBoxDnsDomainRuleSet(json::Json dns);
    // The value to write under "outbounds" in place of `outbounds` (a list, or null for none).
    static json::Json injectSingBoxBlockOutboundRule(json::Json outbounds);
    // The route object to write in place of `route` (an object, or null for none).
    static json::Json injectSingBoxDomainRuleSet(json::Json route, bool isPlugin);
};

} // namespace velmorant
