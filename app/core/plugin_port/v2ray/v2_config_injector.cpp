#include "core/plugin_port/v2ray/v2_config_injector.h"

namespace velmorant {

json::Json V2ConfigInjector::injectV2rayBlockOutboundRule(json::Json outbounds, bool /*isObservatory*/)
{
    return outbounds;
}

json::Json V2ConfigInjector::injectV2rayDomainRuleSet(json::Json routing)
{
    return routing;
}

json::Json V2ConfigInjector::injectSingBoxDnsDomainRuleSet(json::Json dns)
{
    return dns;
}

json::Json V2ConfigInjector::injectSingBoxBlockOutboundRule(json::Json outbounds)
{
    return outbounds;
}

json::Json V2ConfigInjector::injectSingBoxDomainRuleSet(json::Json route, bool /*isPlugin*/)
{
    return route;
}

} // namespace velmorant
