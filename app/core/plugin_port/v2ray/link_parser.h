// Share links of Xray servers: the parsers that read them into a link model,
// and the wrappers that make a complete configuration of a model or of a
// whole configuration the service supplies.
#pragma once

#include "core/plugin_port/v2ray/v2ray_core_config.h"
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmorant {

// A link or model that cannot make a configuration. The message names what is
// wrong and never holds the link's credentials.
class LinkParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// vless://ID@HOST:PORT?QUERY#REMARK and trojan://PASSWORD@HOST:PORT?QUERY#REMARK;
// the host may be an IPv6 literal in brackets. Throw LinkParseError.
V2rayLinkModel parseVlessUrlToModel(const std::string &link);
V2rayLinkModel parseTrojanUrlToModel(const std::string &link);
V2rayLinkModel _parseTrojanAndVlessUrlToModel(bool isVless, const std::string &link);

// vmess://BASE64(JSON). A link that does not decode throws LinkParseError; JSON
// that is not an object, or holds a value of the wrong type, gives none.
std::optional<V2rayLinkModel> parseVmessUrlToModel(const std::string &link);

// socks://HOST:PORT?username=..&password=..&level=.. and http://HOST:PORT?...
V2rayLinkModel _parseSocksAndHttpToModel(const std::string &link);

// ss://BASE64(METHOD:PASSWORD)@HOST:PORT#REMARK
V2rayLinkModel parseShadowsocksUrlToModel(const std::string &link);

// The default local inbounds ("socks" 10808, "http" 10809) and routing (all
// ports to "proxy"); each call gives a fresh copy.
std::vector<v2ray::InBound> v2rayInBound();
v2ray::V2Routing v2Routing();

// A configuration for one link model: the proxy outbound, "direct" and, when
// the link asks for fragmenting, "fragment". Throws LinkParseError for a
// malformed port, alterId or level and as the stream rules do.
std::optional<v2ray::V2rayCoreConfig> wrapLinkModelToV2rayCore(const std::optional<V2rayLinkModel> &model);

// A configuration around a whole configuration the service supplies; none when
// it cannot be written.
std::optional<v2ray::V2rayCoreConfig> wrapCustomFieldToV2rayCore(const json::Json &value);

} // namespace velmorant
