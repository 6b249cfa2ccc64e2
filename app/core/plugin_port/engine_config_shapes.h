// The shapes of what the engines may be given: every key at every level, in
// its one spelling, and the kind of every value. The engines read their
// configurations with Go's JSON reader, which takes a key for a field whatever
// its letter case; a shape names each field exactly as the engines'
// documentation spells it.
//
// A shape is written as JSON:
//   "<kind>"    a plain value of that kind, or a list of them (a list item of
//               another kind goes); the kinds:
//                 addr     a host name or IP literal (empty: none); never a
//                          path, "@name", "unix:" form or interface name
//                 net      an address or a network in CIDR form
//                 cidr     an IP literal or a network in CIDR form
//                 hostport an address and a port, "host:port"
//                 port     a port, a range "a-b" or "a:b", or a comma list
//                 lport    a port this machine listens on: one port from 1024
//                          to 65535 (only root may bind below), a number or
//                          its decimal text (Xray and mieru read one; sing-box
//                          fails on it); never a range, list or "env:" name
//                 dns      a DNS server as the engines write it: an address,
//                          "scheme://address[:port][/path]", "localhost",
//                          "local", "fakedns", "fakeip", "rcode://<code>";
//                          never DHCP
//                 url      an http or https address
//                 num      a number (also written as a decimal text)
//                 bool     true or false
//                 text     a scalar the engine does not read as a place:
//                          credentials, names, tags, HTTP paths, durations
//                          (kText says for each why)
//                 word:<list>  one of the words of kWords or kMayRun
//                 pin      a SHA-256 digest in base64 (44 characters)
//                 ech      Xray's ECH configuration list: base64, or a DNS
//                          server to fetch it from,
//                          "[name+]https|h2c|udp://address[:port][/path]"
//                 listen   naive's listen URL, "socks|http://[user:pass@]
//                          host:port" with a port from 1024 up; naive() writes
//                          it again from these parts on 127.0.0.1
//                 proxy    naive's proxy chain, comma-separated
//                          "http|https|quic://[user:pass@]address[:port][/]"
//                          or one "socks://address[:port]"
//                 hostrules  Chromium's host rules, comma-separated
//                          "MAP <pattern> <address>[:port]" or
//                          "EXCLUDE <pattern>"
//               A value of the wrong kind drops its key. A trailing "^"
//               drops the object holding it instead (from its list), a
//               trailing "!" refuses the configuration.
//   {...}       an object with these keys (an array of them too); "=": kind
//               is the kind of a plain value standing in the object's place
//   {"*": X}    an object with keys of any name (headers, hosts), each value X
//   "+": [...]  inside an object: the keys of the named shapes as well
//   "&": [...]  inside an object: keys it cannot go without; one lacking
//               them goes whole (from its list)
//   "?": [...]  inside an object: its conditions (a rule's or a DNS server's
//               match); one that lost a condition to the filter, or whose
//               condition list the filter left empty, goes whole (from its
//               list) rather than match more. A trailing "!": losing any item
//               of that list takes the object (an "and" of sub-rules).
//   "$name"     the named shape
//   "file"      a file the engine reads: a regular file inside the engine folder
//   "geo"       a domain or address list whose "ext:" entries name such files
//   "geomap"    an object whose keys are such entries, with address values
//   "api"       the client's own statistics API, or nothing
//   "sip003"    sing-box's plug-in options, "key[=value];..." (a backslash
//               escapes), read key by key as sing-box reads them after the
//               object's "plugin" in the shape "sip003": an unknown key goes,
//               the rest is written back escaped; options sing-box would
//               refuse take the object
#pragma once

namespace velmorant::EngineConfigFilter::shapes {

// What the service may have an engine run as root, said positively: the
// words a "word:<list>" of a type or protocol takes, each with its reason. An
// inbound, outbound, endpoint or DNS server of any other kind goes whole.
struct MayRun {
    // The list name a shape's "word:<list>" kind refers to. Xray's inbound and outbound "protocol"
    // use "xray-in" and "xray-out". sing-box's inbound, outbound and endpoint "type" use
    // "sing-in", "sing-out" and "sing-endpoint". A DNS server's typed form uses "sing-dns". None
    // of these names is also a list name in kWords, so every list is found in just one of the two
    // tables.
    const char *list;
    // The value the type or protocol key must hold for the object to stay. Take an Xray outbound
    // {"protocol": "loopback"}: no "xray-out" row has that word. Its shape is "word:xray-out^", so
    // the whole outbound leaves the outbounds list instead of just losing its protocol key. An
    // outbound with "freedom" matches a row and is kept.
    const char *word;
    // Why the engine may run this kind as root. The row is the whole permission, because a kind
    // with no row under its list goes whole. Some reasons depend on keys the shapes leave out. For
    // example, sing-box WireGuard stays in user space because neither the outbound shape names
    // "system_interface" nor the endpoint shape names "system".
    const char *reason;
};
// Rows are grouped by list, and within a list each word appears once. One word can appear under
// several lists: "socks" is under xray-in, xray-out, sing-in and sing-out. A row allows the word
// only where its own list is named. So an Xray inbound with protocol "vless" matches only an
// "xray-out" row, fails "word:xray-in^", and goes. An inbound with no protocol at all goes through
// the shape's "&" instead.
inline constexpr MayRun kMayRun[] = {
    // Xray inbounds: the local ports applications and the client use.
    {"xray-in", "socks", "the local proxy port applications are pointed at"},
    {"xray-in", "http", "the local HTTP proxy port"},
    {"xray-in", "dokodemo-door",
     "the client's own DNS port (and a statistics port) forward to one fixed address, never a socket path"},
    // Xray outbounds: proxy kinds, and what a client's routing sends elsewhere.
    {"xray-out", "vless", "a proxy server"},
    {"xray-out", "vmess", "a proxy server"},
    {"xray-out", "trojan", "a proxy server"},
    {"xray-out", "shadowsocks", "a proxy server"},
    {"xray-out", "socks", "a proxy server"},
    {"xray-out", "http", "a proxy server"},
    {"xray-out", "wireguard", "a proxy server, in user space (noKernelTun is set)"},
    {"xray-out", "freedom", "traffic sent directly, where the application asked (no redirect)"},
    {"xray-out", "blackhole", "blocked traffic"},
    {"xray-out", "dns", "answers the client's DNS port"},
    // sing-box inbounds: a tunnel is never the service's; the client adds its own in tunnel mode only.
    {"sing-in", "mixed", "the local proxy port applications are pointed at"},
    {"sing-in", "socks", "a local SOCKS port"},
    {"sing-in", "http", "a local HTTP proxy port"},
    {"sing-in", "direct", "the plug-in's local mapping: forwards to one fixed address, never a socket path"},
    // sing-box outbounds: proxy kinds, groups of them, and direct, block and DNS.
    {"sing-out", "vless", "a proxy server"},
    {"sing-out", "vmess", "a proxy server"},
    {"sing-out", "trojan", "a proxy server"},
    {"sing-out", "shadowsocks", "a proxy server"},
    {"sing-out", "shadowsocksr", "a proxy server"},
    {"sing-out", "shadowtls", "a proxy server"},
    {"sing-out", "socks", "a proxy server (also the plug-in's local port)"},
    {"sing-out", "http", "a proxy server"},
    {"sing-out", "hysteria", "a proxy server"},
    {"sing-out", "hysteria2", "a proxy server"},
    {"sing-out", "tuic", "a proxy server"},
    {"sing-out", "anytls", "a proxy server"},
    {"sing-out", "ssh", "a proxy server (its key file only inside the engine folder)"},
    {"sing-out", "wireguard", "a proxy server, in user space (no system_interface)"},
    {"sing-out", "selector", "a group of the outbounds above"},
    {"sing-out", "urltest", "a group of the outbounds above, chosen by delay"},
    {"sing-out", "direct", "traffic sent directly, where the application asked"},
    {"sing-out", "block", "blocked traffic"},
    {"sing-out", "dns", "answers DNS queries the route sends to it"},
    // sing-box endpoints.
    {"sing-endpoint", "wireguard", "a proxy server, in user space (no \"system\": no kernel interface)"},
    // sing-box DNS servers (the typed form; the address form is the "dns" kind).
    {"sing-dns", "local", "the system's resolver"},
    {"sing-dns", "hosts", "names from hosts files inside the engine folder"},
    {"sing-dns", "tcp", "a resolver over TCP"},
    {"sing-dns", "udp", "a resolver over UDP"},
    {"sing-dns", "tls", "a resolver over TLS"},
    {"sing-dns", "quic", "a resolver over QUIC"},
    {"sing-dns", "https", "a resolver over HTTPS"},
    {"sing-dns", "h3", "a resolver over HTTP/3"},
    {"sing-dns", "fakeip", "answers from an address pool, no socket"},
};

// Keys no shape names, on purpose, and what each would let the service do
// with an engine running as root. (The filter's test holds the shapes to it.)
struct Never {
    // Either "xray" or "sing-box" in every row. It says which shape text, kXray or kSingBox, the
    // row's shape name is looked up in.
    const char *engine;
    // The name of an entry in that engine's shape text whose object leaves the key unnamed, such
    // as "sockopt" in kXray or "dial" in kSingBox. The ntp object, DNS servers, outbounds and
    // endpoints all pull "dial" in through "+". So the single "dial" row for bind_interface covers
    // every one of them.
    const char *shape;
    // A single key name, never a dotted path as in kText. The filter keeps only the keys a shape
    // names, in their one spelling. So a key is kept out in any letter case by being absent from
    // the shape; this row records why it is absent.
    const char *key;
    // Names the socket option or server role at stake. Anyone adding the key to a shape can then
    // see what it would reopen. Reasons that begin "a server's ..." mark settings that only an
    // engine acting as a server reads.
    const char *reason;
};
// A row applies only to its own shape. "tls" is listed for sing-box's "inbound", where it would
// carry server certificates, yet the "outbound" shape keeps "tls" as "$tls" for the client side.
// Likewise, the Xray "reality" rows take out the server half (privateKey, dest, target,
// serverNames, shortIds). The client half, such as publicKey, shortId and serverName, stays in the
// "reality" shape as text.
inline constexpr Never kNever[] = {
    {"xray", "outbound", "sendThrough", "binds connections to an address of the service's choice"},
    {"xray", "sockopt", "mark", "SO_MARK: packets steered past the machine's routing and firewall"},
    {"xray", "sockopt", "tproxy", "IP_TRANSPARENT: binds and answers as any address"},
    {"xray", "sockopt", "interface", "SO_BINDTODEVICE: traffic forced out of a chosen interface"},
    {"xray", "sockopt", "tcpcongestion", "TCP_CONGESTION: loads a kernel module of the service's naming"},
    {"xray", "sockopt", "customSockopt", "any socket option, by number"},
    {"xray", "inbound-settings", "clients", "a server's users: a client's local ports take none"},
    {"xray", "inbound-settings", "fallbacks", "a server's fallbacks forward to any address or socket path as root"},
    {"xray", "inbound-settings", "decryption", "a VLESS server's inbound"},
    {"xray", "inbound-settings", "followRedirect", "a transparent proxy of the machine's traffic"},
    {"xray", "outbound-settings", "redirect",
     "a freedom outbound sent to one fixed place (a local listener among them); a client sends where asked"},
    {"xray", "reality", "privateKey", "a REALITY server's settings"},
    {"xray", "reality", "dest", "a REALITY server's fallback, an address or a socket path"},
    {"xray", "reality", "target", "a REALITY server's fallback, an address or a socket path"},
    {"xray", "reality", "serverNames", "a REALITY server's settings"},
    {"xray", "reality", "shortIds", "a REALITY server's settings"},
    {"xray", "stream", "dsSettings", "a transport over a Unix socket path"},
    {"sing-box", "dial", "bind_interface", "SO_BINDTODEVICE: traffic forced out of a chosen interface"},
    {"sing-box", "dial", "inet4_bind_address", "binds connections to an address of the service's choice"},
    {"sing-box", "dial", "inet6_bind_address", "binds connections to an address of the service's choice"},
    {"sing-box", "dial", "routing_mark", "SO_MARK: packets steered past the machine's routing and firewall"},
    {"sing-box", "dial", "netns", "a connection from another network namespace"},
    {"sing-box", "route", "default_interface", "SO_BINDTODEVICE for every connection"},
    {"sing-box", "route", "default_mark", "SO_MARK for every connection"},
    {"sing-box", "rule", "override_address", "connections sent to one fixed place (a local listener among them)"},
    {"sing-box", "rule", "override_port", "connections sent to one fixed place (a local listener among them)"},
    {"sing-box", "dns-server", "interface", "a DHCP server's interface: binds UDP port 68"},
    {"sing-box", "outbound", "system_interface", "WireGuard as a kernel interface"},
    {"sing-box", "outbound", "interface_name", "the name of a kernel interface"},
    {"sing-box", "outbound", "executable_path", "tor's program: run as root"},
    {"sing-box", "endpoint", "system", "WireGuard as a kernel interface"},
    {"sing-box", "endpoint", "name", "the name of a kernel interface"},
    {"sing-box", "endpoint", "listen_port", "a WireGuard listener beyond this machine"},
    {"sing-box", "inbound", "auto_route", "a tunnel's routes: only the client's own tunnel has them"},
    {"sing-box", "inbound", "tls", "a server's certificates and ACME state"},
};

// The other words a value may be, by list.
struct Words {
    // The name written after "word:" in a shape. "word:xray-strategy", for example, serves Xray's
    // DNS queryStrategy (top level and per server), routing's domainStrategy, the outbound
    // settings' domainStrategy and sockopt's domainStrategy.
    const char *list;
    // Split at spaces, so a word may contain a comma but never a space. "tcp,udp" and "udp,tcp"
    // are each one whole word of "network". A value of "tcp, udp", with a space after the comma,
    // matches no word, so its key is dropped as a value of the wrong kind.
    const char *words; // separated by spaces
};
// Only the key is lost when a value misses these lists, except for one list. Every shape that uses
// a kWords list does so without a trailing mark, apart from "word:sip003-plugin^". That one sits
// on a sing-box outbound's "plugin", so an outbound naming any other plug-in (say "simple-obfs")
// leaves the outbound list whole. The "obfs" and "v2ray-plugin-mode" lists are checked inside the
// "sip003" shape, against options read from "plugin_opts".
inline constexpr Words kWords[] = {
    {"network", "tcp udp tcp,udp udp,tcp"},
    {"xray-net", "tcp raw kcp mkcp ws websocket http h2 quic grpc gun httpupgrade splithttp xhttp"},
    {"xray-security", "none tls xtls reality"},
    {"xray-loglevel", "debug info warning error none"},
    {"xray-strategy", "AsIs UseIP UseIPv4 UseIPv6 UseIPv4v6 UseIPv6v4 ForceIP ForceIPv4 ForceIPv6 ForceIPv4v6 "
                      "ForceIPv6v4 IPIfNonMatch IPOnDemand"},
    {"xray-matcher", "linear mph hybrid"},
    {"xray-balancer", "random leastPing leastLoad roundRobin"},
    {"xray-auth", "noauth password"},
    {"sing-level", "trace debug info warn warning error fatal panic"},
    {"sing-strategy", "prefer_ipv4 prefer_ipv6 ipv4_only ipv6_only"},
    {"sing-transport", "http ws quic grpc httpupgrade"},
    {"sing-rule-set", "local remote inline"},
    {"sing-format", "binary source"},
    // sing-box's own plug-ins ("" is none); it runs no program for them.
    {"sip003-plugin", "\"\" obfs-local v2ray-plugin"},
    {"obfs", "http tls"},
    {"v2ray-plugin-mode", "websocket quic"},
};

// Why the engine reads each value of kind "text" as nothing but opaque text:
// never a file, socket, program or address. (The filter's test holds every
// "text" key of the shapes to a row here, and every row to a "text" key.)
namespace why {
// Used wherever one part of a configuration points at another by name. In Xray this covers a
// rule's "outboundTag" and "balancerTag" and sockopt's "dialerProxy". In sing-box it covers
// "detour", "final", a rule's "outbound" and the resolver's plain-value form "=".
inline constexpr const char *kTag =
    "names another part of the same configuration (an outbound, inbound, server, rule set or balancer)";
// Covers values such as Xray's "vnext.users.id" and "servers.password", REALITY's public key and
// short id, WireGuard peer keys, and mieru's user password. These are the values the filter's
// debug print leaves out when it names dropped keys. The same key name can carry another reason in
// another shape. A sing-box endpoint's "private_key" is a credential, while an outbound's
// "private_key" (an SSH key's contents) is kPem.
inline constexpr const char *kCredential = "a credential, key or id sent to or checked against the server";
// Differs from the "word:<list>" kind. With "word:", the filter itself checks the value against a
// list. Here the shape gives "text" and leaves the word to the engine, as with "vnext.users.flow",
// a sing-box rule's "action" and mieru's "loggingLevel". To have a value checked by the filter,
// change its kind from "text" to "word:" and add the list.
inline constexpr const char *kWord = "one of the engine's own fixed settings; a word it does not know fails the start";
// Used for Xray's "maskAddress" and the "email" labels of users and servers. The engine uses them
// in its own statistics and log output.
inline constexpr const char *kOwnName = "a name the engine keeps for its own statistics or log";
// Covers amounts the shapes take as "text" because they are often written as strings, such as
// durations. Examples are Xray's "probeInterval", sing-box's "connect_timeout" and "hop_interval",
// and the sizes and counts in xhttp's extra settings and xmux. Amounts always written as numbers
// have kind "num" instead and need no row here.
inline constexpr const char *kAmount = "a duration, count, size or bandwidth, read as a number";
// Covers Xray's rule "user", "protocol" and "attrs", and sing-box's "domain_regex", "wifi_ssid"
// and "query_type". Most of these keys are also listed among their rule's "?" conditions. If the
// filter ever dropped one, the rule would go whole instead of matching more connections.
inline constexpr const char *kMatch = "a pattern a connection's name, user or protocol is matched against";
// Covers paths, host headers, methods and every "headers.*" map. It also covers gRPC's
// "serviceName", REALITY's "spiderX" and naive's "extra-headers". A host header here is only
// written into a request, while the address actually connected to has kind "addr".
inline constexpr const char *kHttp =
    "written into the HTTP requests of a connection to the server (path, host header, method, header)";
// Covers Xray's fragment and noises settings, xhttp's padding bytes and session id table, and the
// mKCP header's "domain". That last is a name, but it is only written into the disguise header,
// not resolved.
inline constexpr const char *kShape = "the size or bytes of padding and disguise written into the connection";
// Covers TLS server names, ALPN, fingerprints, versions, cipher suites and curves. It also covers
// sing-box SSH's "host_key_algorithms" and "client_version", which is why the reason mentions the
// SSH handshake.
inline constexpr const char *kTls =
    "a name or list written into the TLS or SSH handshake (server name, ALPN, fingerprint, versions, ciphers)";
// Used for Xray's two pinned SHA-256 lists and sing-box SSH's "host_key". sing-box's
// "certificate_public_key_sha256" has no row here, because its shape gives it the separate kind
// "pin^" and it is checked as a digest.
inline constexpr const char *kDigest = "compared with what the server presents (a digest, or its host key)";
// Every row with this reason has a path twin of kind "file" in the same object. Xray pairs
// "certificate" with "certificateFile" and "key" with "keyFile". sing-box pairs "certificate" with
// "certificate_path", "key" with "key_path", ECH's "config" and "key" with their paths, and
// "private_key" with "private_key_path". v2ray-plugin pairs "certRaw" with "cert". The inline form
// never names a file.
inline constexpr const char *kPem =
    "the PEM or key contents themselves; the engine reads files for them only through keys of kind file";
// Only sing-box's DNS-server "path" is given this reason.
inline constexpr const char *kDohPath =
    "the path of a DNS-over-HTTPS request; a hosts server's path is a file list, kept only inside the engine "
    "folder";
// Used for a sing-box DNS server's "predefined.*" map and a rule's "answer", "ns" and "extra".
// These are records handed back to the application that asked. A server the engine actually
// queries is written with the "dns" or "addr" kind instead.
inline constexpr const char *kAnswer = "DNS records the engine answers with itself; never looked up or connected to";
// Used only for sing-box rules' "geosite", "geoip" and "source_geoip". By contrast, Xray's rule
// "domain", "ip" and "source" have kind "geo": there an "ext:" entry names a file, which is
// checked to lie inside the engine folder.
inline constexpr const char *kGeo = "a list inside the engine's own geo database, at its fixed place";
// Covers "process_name", "process_path", "process_path_regex", "package_name" and "user" in
// sing-box rules. A path here is compared and not opened. That is why "process_path" can be
// "text", while a path the engine reads, such as a rule set's "path", has kind "file".
inline constexpr const char *kProcess =
    "matched against the program, package or user behind a connection; nothing is run or opened by it";
// Used only for v2ray-plugin's "tls" option inside "plugin_opts". Because only the option's
// presence counts, any value passes as text.
inline constexpr const char *kFlag = "a flag: the engine only asks whether it is there";
} // namespace why

// One row of kText: a place in a shape where a "text" value is allowed, together with why that
// value is inert. A row is identified by engine, shape and key together. So "private_key" or
// "path" can appear under different shapes with different reasons.
struct Opaque {
    // Chooses which shape text the shape name belongs to. "tls", "rule", "dns", "inbound" and
    // "outbound" each exist in both kXray and kSingBox with different keys.
    const char *engine; // xray, sing-box, mieru, naive
    // The name of an entry in that engine's shape text. "root" means the whole configuration, and
    // it is the only shape used for mieru and naive.
    const char *shape;
    // The path runs through nested objects and lists of them without marking the lists.
    // "balancers.strategy.settings.maxRTT" walks routing, then each balancer, then strategy,
    // settings and maxRTT. The path stops where a "$name" begins: TLS keys under Xray's stream are
    // rows of the "tls" shape, not "stream" rows beginning "tlsSettings.". "headers.*" covers
    // {"*": "text"}, and "=" covers the resolver's plain string.
    const char *key; // dotted inside the shape; "*" any key, "=" the plain value in the object's place
    // Always one of the why:: constants above, so rows that share a reason share one text.
    const char *reason;
};
// Only keys of kind "text" need a row here; keys of any other kind are checked by the filter
// itself. In Xray's inbound settings, "accounts.user" is text and listed, while "address" is
// "addr^" and is not. Rows run by engine and then by shape, and mieru's nested keys use dotted
// paths from "root", such as "profiles.user.password".
inline constexpr Opaque kText[] = {
    {"xray", "root", "log.maskAddress", why::kOwnName},
    {"xray", "dns", "servers.tag", why::kTag},
    {"xray", "dns", "tag", why::kTag},
    {"xray", "routing", "balancers.tag", why::kTag},
    {"xray", "routing", "balancers.selector", why::kTag},
    {"xray", "routing", "balancers.fallbackTag", why::kTag},
    {"xray", "routing", "balancers.strategy.settings.maxRTT", why::kAmount},
    {"xray", "routing", "balancers.strategy.settings.baselines", why::kAmount},
    {"xray", "routing", "balancers.strategy.settings.costs.match", why::kMatch},
    {"xray", "rule", "type", why::kWord},
    {"xray", "rule", "user", why::kMatch},
    {"xray", "rule", "inboundTag", why::kTag},
    {"xray", "rule", "protocol", why::kMatch},
    {"xray", "rule", "attrs", why::kMatch},
    {"xray", "rule", "outboundTag", why::kTag},
    {"xray", "rule", "balancerTag", why::kTag},
    {"xray", "rule", "ruleTag", why::kTag},
    {"xray", "observatory", "subjectSelector", why::kTag},
    {"xray", "observatory", "probeInterval", why::kAmount},
    {"xray", "burstObservatory", "subjectSelector", why::kTag},
    {"xray", "burstObservatory", "pingConfig.interval", why::kAmount},
    {"xray", "burstObservatory", "pingConfig.timeout", why::kAmount},
    {"xray", "burstObservatory", "pingConfig.balancer_strategy_type", why::kWord},
    {"xray", "inbound", "tag", why::kTag},
    {"xray", "inbound", "sniffing.destOverride", why::kWord},
    {"xray", "inbound", "sniffing.domainsExcluded", why::kMatch},
    {"xray", "inbound", "allocate.strategy", why::kWord},
    {"xray", "inbound-settings", "accounts.user", why::kCredential},
    {"xray", "inbound-settings", "accounts.pass", why::kCredential},
    {"xray", "outbound", "tag", why::kTag},
    {"xray", "outbound", "proxySettings.tag", why::kTag},
    {"xray", "outbound", "mux.xudpProxyUDP443", why::kWord},
    {"xray", "outbound-settings", "vnext.users.id", why::kCredential},
    {"xray", "outbound-settings", "vnext.users.security", why::kWord},
    {"xray", "outbound-settings", "vnext.users.encryption", why::kWord},
    {"xray", "outbound-settings", "vnext.users.flow", why::kWord},
    {"xray", "outbound-settings", "vnext.users.email", why::kOwnName},
    {"xray", "outbound-settings", "servers.password", why::kCredential},
    {"xray", "outbound-settings", "servers.email", why::kOwnName},
    {"xray", "outbound-settings", "servers.method", why::kWord},
    {"xray", "outbound-settings", "servers.flow", why::kWord},
    {"xray", "outbound-settings", "servers.users.user", why::kCredential},
    {"xray", "outbound-settings", "servers.users.pass", why::kCredential},
    {"xray", "outbound-settings", "servers.users.email", why::kOwnName},
    {"xray", "outbound-settings", "headers.*", why::kHttp},
    {"xray", "outbound-settings", "fragment.packets", why::kShape},
    {"xray", "outbound-settings", "fragment.length", why::kShape},
    {"xray", "outbound-settings", "fragment.interval", why::kShape},
    {"xray", "outbound-settings", "noises.type", why::kWord},
    {"xray", "outbound-settings", "noises.packet", why::kShape},
    {"xray", "outbound-settings", "noises.delay", why::kShape},
    {"xray", "outbound-settings", "response.type", why::kWord},
    {"xray", "outbound-settings", "nonIPQuery", why::kWord},
    {"xray", "outbound-settings", "secretKey", why::kCredential},
    {"xray", "outbound-settings", "peers.publicKey", why::kCredential},
    {"xray", "outbound-settings", "peers.preSharedKey", why::kCredential},
    {"xray", "stream", "kcpSettings.seed", why::kCredential},
    {"xray", "stream", "kcpSettings.header.type", why::kWord},
    {"xray", "stream", "kcpSettings.header.domain", why::kShape},
    {"xray", "stream", "wsSettings.path", why::kHttp},
    {"xray", "stream", "wsSettings.host", why::kHttp},
    {"xray", "stream", "wsSettings.headers.*", why::kHttp},
    {"xray", "stream", "httpSettings.host", why::kHttp},
    {"xray", "stream", "httpSettings.path", why::kHttp},
    {"xray", "stream", "httpSettings.method", why::kHttp},
    {"xray", "stream", "httpSettings.headers.*", why::kHttp},
    {"xray", "stream", "quicSettings.security", why::kWord},
    {"xray", "stream", "quicSettings.key", why::kCredential},
    {"xray", "stream", "quicSettings.header.type", why::kWord},
    {"xray", "stream", "grpcSettings.serviceName", why::kHttp},
    {"xray", "stream", "grpcSettings.user_agent", why::kHttp},
    {"xray", "stream", "grpcSettings.authority", why::kHttp},
    {"xray", "stream", "httpupgradeSettings.path", why::kHttp},
    {"xray", "stream", "httpupgradeSettings.host", why::kHttp},
    {"xray", "stream", "httpupgradeSettings.headers.*", why::kHttp},
    {"xray", "sockopt", "tcpFastOpen", why::kAmount},
    {"xray", "sockopt", "dialerProxy", why::kTag},
    {"xray", "tcp", "header.type", why::kWord},
    {"xray", "tcp", "header.request.version", why::kHttp},
    {"xray", "tcp", "header.request.method", why::kHttp},
    {"xray", "tcp", "header.request.path", why::kHttp},
    {"xray", "tcp", "header.request.headers.*", why::kHttp},
    {"xray", "tcp", "header.response.version", why::kHttp},
    {"xray", "tcp", "header.response.status", why::kHttp},
    {"xray", "tcp", "header.response.reason", why::kHttp},
    {"xray", "tcp", "header.response.headers.*", why::kHttp},
    {"xray", "xhttp", "path", why::kHttp},
    {"xray", "xhttp", "host", why::kHttp},
    {"xray", "xhttp", "mode", why::kWord},
    {"xray", "xhttp-extra", "headers.*", why::kHttp},
    {"xray", "xhttp-extra", "xPaddingBytes", why::kShape},
    {"xray", "xhttp-extra", "xPaddingKey", why::kHttp},
    {"xray", "xhttp-extra", "xPaddingHeader", why::kHttp},
    {"xray", "xhttp-extra", "xPaddingPlacement", why::kWord},
    {"xray", "xhttp-extra", "xPaddingMethod", why::kWord},
    {"xray", "xhttp-extra", "uplinkHTTPMethod", why::kHttp},
    {"xray", "xhttp-extra", "sessionIDPlacement", why::kWord},
    {"xray", "xhttp-extra", "sessionIDKey", why::kHttp},
    {"xray", "xhttp-extra", "sessionIDTable", why::kShape},
    {"xray", "xhttp-extra", "sessionIDLength", why::kAmount},
    {"xray", "xhttp-extra", "seqPlacement", why::kWord},
    {"xray", "xhttp-extra", "seqKey", why::kHttp},
    {"xray", "xhttp-extra", "uplinkDataPlacement", why::kWord},
    {"xray", "xhttp-extra", "uplinkDataKey", why::kHttp},
    {"xray", "xhttp-extra", "uplinkChunkSize", why::kAmount},
    {"xray", "xhttp-extra", "scMaxEachPostBytes", why::kAmount},
    {"xray", "xhttp-extra", "scMinPostsIntervalMs", why::kAmount},
    {"xray", "xhttp-extra", "xmux.maxConcurrency", why::kAmount},
    {"xray", "xhttp-extra", "xmux.maxConnections", why::kAmount},
    {"xray", "xhttp-extra", "xmux.cMaxReuseTimes", why::kAmount},
    {"xray", "xhttp-extra", "xmux.hMaxRequestTimes", why::kAmount},
    {"xray", "xhttp-extra", "xmux.hMaxReusableSecs", why::kAmount},
    {"xray", "tls", "serverName", why::kTls},
    {"xray", "tls", "alpn", why::kTls},
    {"xray", "tls", "fingerprint", why::kTls},
    {"xray", "tls", "minVersion", why::kTls},
    {"xray", "tls", "maxVersion", why::kTls},
    {"xray", "tls", "cipherSuites", why::kTls},
    {"xray", "tls", "pinnedPeerCertificateChainSha256", why::kDigest},
    {"xray", "tls", "pinnedPeerCertificatePublicKeySha256", why::kDigest},
    {"xray", "tls", "curvePreferences", why::kTls},
    {"xray", "tls", "certificates.usage", why::kWord},
    {"xray", "tls", "certificates.certificate", why::kPem},
    {"xray", "tls", "certificates.key", why::kPem},
    {"xray", "reality", "fingerprint", why::kTls},
    {"xray", "reality", "serverName", why::kTls},
    {"xray", "reality", "publicKey", why::kCredential},
    {"xray", "reality", "shortId", why::kCredential},
    {"xray", "reality", "spiderX", why::kHttp},
    {"sing-box", "root", "ntp.interval", why::kAmount},
    {"sing-box", "dial", "detour", why::kTag},
    {"sing-box", "dial", "connect_timeout", why::kAmount},
    {"sing-box", "dial", "fallback_delay", why::kAmount},
    {"sing-box", "dial", "network_strategy", why::kWord},
    {"sing-box", "dial", "network_type", why::kWord},
    {"sing-box", "dial", "fallback_network_type", why::kWord},
    {"sing-box", "resolver", "=", why::kTag},
    {"sing-box", "resolver", "server", why::kTag},
    {"sing-box", "dns", "final", why::kTag},
    {"sing-box", "dns-server", "tag", why::kTag},
    {"sing-box", "dns-server", "address_resolver", why::kTag},
    {"sing-box", "dns-server", "path", why::kDohPath},
    {"sing-box", "dns-server", "headers.*", why::kHttp},
    {"sing-box", "dns-server", "predefined.*", why::kAnswer},
    {"sing-box", "rule", "type", why::kWord},
    {"sing-box", "rule", "mode", why::kWord},
    {"sing-box", "rule", "inbound", why::kTag},
    {"sing-box", "rule", "auth_user", why::kMatch},
    {"sing-box", "rule", "protocol", why::kMatch},
    {"sing-box", "rule", "client", why::kMatch},
    {"sing-box", "rule", "domain", why::kMatch},
    {"sing-box", "rule", "domain_suffix", why::kMatch},
    {"sing-box", "rule", "domain_keyword", why::kMatch},
    {"sing-box", "rule", "domain_regex", why::kMatch},
    {"sing-box", "rule", "geosite", why::kGeo},
    {"sing-box", "rule", "source_geoip", why::kGeo},
    {"sing-box", "rule", "geoip", why::kGeo},
    {"sing-box", "rule", "process_name", why::kProcess},
    {"sing-box", "rule", "process_path", why::kProcess},
    {"sing-box", "rule", "process_path_regex", why::kProcess},
    {"sing-box", "rule", "package_name", why::kProcess},
    {"sing-box", "rule", "user", why::kProcess},
    {"sing-box", "rule", "clash_mode", why::kWord},
    {"sing-box", "rule", "network_type", why::kWord},
    {"sing-box", "rule", "wifi_ssid", why::kMatch},
    {"sing-box", "rule", "wifi_bssid", why::kMatch},
    {"sing-box", "rule", "rule_set", why::kTag},
    {"sing-box", "rule", "query_type", why::kMatch},
    {"sing-box", "rule", "outbound", why::kTag},
    {"sing-box", "rule", "action", why::kWord},
    {"sing-box", "rule", "server", why::kTag},
    {"sing-box", "rule", "method", why::kWord},
    {"sing-box", "rule", "udp_timeout", why::kAmount},
    {"sing-box", "rule", "tls_fragment_fallback_delay", why::kAmount},
    {"sing-box", "rule", "sniffer", why::kWord},
    {"sing-box", "rule", "timeout", why::kAmount},
    {"sing-box", "rule", "rcode", why::kWord},
    {"sing-box", "rule", "answer", why::kAnswer},
    {"sing-box", "rule", "ns", why::kAnswer},
    {"sing-box", "rule", "extra", why::kAnswer},
    {"sing-box", "route", "final", why::kTag},
    {"sing-box", "route", "default_network_strategy", why::kWord},
    {"sing-box", "route", "default_network_type", why::kWord},
    {"sing-box", "route", "default_fallback_network_type", why::kWord},
    {"sing-box", "route", "default_fallback_delay", why::kAmount},
    {"sing-box", "route", "rule_set.tag", why::kTag},
    {"sing-box", "route", "rule_set.download_detour", why::kTag},
    {"sing-box", "route", "rule_set.update_interval", why::kAmount},
    {"sing-box", "tls", "server_name", why::kTls},
    {"sing-box", "tls", "alpn", why::kTls},
    {"sing-box", "tls", "min_version", why::kTls},
    {"sing-box", "tls", "max_version", why::kTls},
    {"sing-box", "tls", "cipher_suites", why::kTls},
    {"sing-box", "tls", "curve_preferences", why::kTls},
    {"sing-box", "tls", "certificate", why::kPem},
    {"sing-box", "tls", "key", why::kPem},
    {"sing-box", "tls", "fragment_fallback_delay", why::kAmount},
    {"sing-box", "tls", "ech.config", why::kPem},
    {"sing-box", "tls", "ech.key", why::kPem},
    {"sing-box", "tls", "utls.fingerprint", why::kTls},
    {"sing-box", "tls", "reality.public_key", why::kCredential},
    {"sing-box", "tls", "reality.short_id", why::kCredential},
    {"sing-box", "transport", "host", why::kHttp},
    {"sing-box", "transport", "path", why::kHttp},
    {"sing-box", "transport", "method", why::kHttp},
    {"sing-box", "transport", "headers.*", why::kHttp},
    {"sing-box", "transport", "idle_timeout", why::kAmount},
    {"sing-box", "transport", "ping_timeout", why::kAmount},
    {"sing-box", "transport", "early_data_header_name", why::kHttp},
    {"sing-box", "transport", "service_name", why::kHttp},
    {"sing-box", "multiplex", "protocol", why::kWord},
    {"sing-box", "inbound", "tag", why::kTag},
    {"sing-box", "inbound", "udp_timeout", why::kAmount},
    {"sing-box", "inbound", "detour", why::kTag},
    {"sing-box", "inbound", "sniff_timeout", why::kAmount},
    {"sing-box", "inbound", "users.username", why::kCredential},
    {"sing-box", "inbound", "users.password", why::kCredential},
    {"sing-box", "outbound", "tag", why::kTag},
    {"sing-box", "outbound", "hop_interval", why::kAmount},
    {"sing-box", "outbound", "username", why::kCredential},
    {"sing-box", "outbound", "password", why::kCredential},
    {"sing-box", "outbound", "uuid", why::kCredential},
    {"sing-box", "outbound", "security", why::kWord},
    {"sing-box", "outbound", "flow", why::kWord},
    {"sing-box", "outbound", "packet_encoding", why::kWord},
    {"sing-box", "outbound", "method", why::kWord},
    {"sing-box", "outbound", "headers.*", why::kHttp},
    {"sing-box", "outbound", "path", why::kHttp},
    {"sing-box", "outbound", "outbounds", why::kTag},
    {"sing-box", "outbound", "default", why::kTag},
    {"sing-box", "outbound", "interval", why::kAmount},
    {"sing-box", "outbound", "idle_timeout", why::kAmount},
    {"sing-box", "outbound", "up", why::kAmount},
    {"sing-box", "outbound", "down", why::kAmount},
    {"sing-box", "outbound", "obfs.type", why::kWord},
    {"sing-box", "outbound", "obfs.password", why::kCredential},
    {"sing-box", "outbound", "auth", why::kCredential},
    {"sing-box", "outbound", "auth_str", why::kCredential},
    {"sing-box", "outbound", "congestion_control", why::kWord},
    {"sing-box", "outbound", "udp_relay_mode", why::kWord},
    {"sing-box", "outbound", "heartbeat", why::kAmount},
    {"sing-box", "outbound", "user", why::kCredential},
    {"sing-box", "outbound", "private_key", why::kPem},
    {"sing-box", "outbound", "private_key_passphrase", why::kCredential},
    {"sing-box", "outbound", "host_key", why::kDigest},
    {"sing-box", "outbound", "host_key_algorithms", why::kTls},
    {"sing-box", "outbound", "client_version", why::kTls},
    {"sing-box", "outbound", "protocol", why::kWord},
    {"sing-box", "outbound", "protocol_param", why::kCredential},
    {"sing-box", "outbound", "obfs_param", why::kHttp},
    {"sing-box", "outbound", "peer_public_key", why::kCredential},
    {"sing-box", "outbound", "pre_shared_key", why::kCredential},
    {"sing-box", "outbound", "peers.public_key", why::kCredential},
    {"sing-box", "outbound", "peers.pre_shared_key", why::kCredential},
    {"sing-box", "sip003", "v2ray-plugin.tls", why::kFlag},
    {"sing-box", "sip003", "v2ray-plugin.certRaw", why::kPem},
    {"sing-box", "sip003", "v2ray-plugin.path", why::kHttp},
    {"sing-box", "endpoint", "tag", why::kTag},
    {"sing-box", "endpoint", "private_key", why::kCredential},
    {"sing-box", "endpoint", "udp_timeout", why::kAmount},
    {"sing-box", "endpoint", "peers.public_key", why::kCredential},
    {"sing-box", "endpoint", "peers.pre_shared_key", why::kCredential},
    {"mieru", "root", "activeProfile", why::kTag},
    {"mieru", "root", "loggingLevel", why::kWord},
    {"mieru", "root", "profiles.profileName", why::kTag},
    {"mieru", "root", "profiles.handshakeMode", why::kWord},
    {"mieru", "root", "profiles.multiplexing.level", why::kWord},
    {"mieru", "root", "profiles.user.name", why::kCredential},
    {"mieru", "root", "profiles.user.password", why::kCredential},
    {"mieru", "root", "profiles.user.hashedPassword", why::kCredential},
    {"mieru", "root", "profiles.servers.portBindings.protocol", why::kWord},
    {"naive", "root", "extra-headers", why::kHttp},
};

// Xray: "root" is a whole configuration.
inline constexpr const char *kXray = R"({
"root": {"log": {"loglevel": "word:xray-loglevel", "dnsLog": "bool", "maskAddress": "text"}, "api": "api",
         "dns": "$dns", "fakedns": "$fakedns", "routing": "$routing", "policy": "$policy", "inbounds": "$inbound",
         "outbounds": "$outbound", "transport": "$stream", "stats": {}, "observatory": "$observatory",
         "burstObservatory": "$burstObservatory"},
"dns": {"hosts": "geomap",
        "servers": {"?": ["domains", "expectIPs"], "=": "dns", "address": "dns^", "port": "port",
                    "domains": "geo", "expectIPs": "geo", "skipFallback": "bool", "clientIP": "addr",
                    "queryStrategy": "word:xray-strategy", "tag": "text"},
        "clientIp": "addr", "clientIP": "addr", "queryStrategy": "word:xray-strategy", "disableCache": "bool",
        "disableFallback": "bool", "disableFallbackIfMatch": "bool", "tag": "text"},
"fakedns": {"ipPool": "cidr", "poolSize": "num"},
"routing": {"domainStrategy": "word:xray-strategy", "domainMatcher": "word:xray-matcher", "rules": "$rule",
            "balancers": {"tag": "text", "selector": "text", "fallbackTag": "text",
                          "strategy": {"type": "word:xray-balancer",
                                       "settings": {"expected": "num", "maxRTT": "text", "tolerance": "num",
                                                    "baselines": "text",
                                                    "costs": {"regexp": "bool", "match": "text",
                                                              "value": "num"}}}}},
"rule": {"?": ["domain", "domains", "ip", "port", "sourcePort", "network", "source", "user", "inboundTag", "protocol",
               "attrs"],
         "type": "text", "domainMatcher": "word:xray-matcher", "domain": "geo", "domains": "geo", "ip": "geo",
         "port": "port", "sourcePort": "port", "network": "word:network", "source": "geo", "user": "text",
         "inboundTag": "text", "protocol": "text", "attrs": "text", "outboundTag": "text", "balancerTag": "text",
         "enabled": "bool", "ruleTag": "text"},
"policy": {"levels": {"*": {"handshake": "num", "connIdle": "num", "uplinkOnly": "num", "downlinkOnly": "num",
                            "statsUserUplink": "bool", "statsUserDownlink": "bool", "bufferSize": "num"}},
           "system": {"statsInboundUplink": "bool", "statsInboundDownlink": "bool", "statsOutboundUplink": "bool",
                      "statsOutboundDownlink": "bool"}},
"observatory": {"subjectSelector": "text", "probeURL": "url", "probeUrl": "url", "probeInterval": "text",
                "enableConcurrency": "bool"},
"burstObservatory": {"subjectSelector": "text",
                     "pingConfig": {"destination": "url", "connectivity": "url", "interval": "text",
                                    "sampling": "num", "timeout": "text", "balancer_strategy_type": "text"}},
"inbound": {"&": ["protocol"], "listen": "addr", "port": "lport!", "protocol": "word:xray-in^", "tag": "text",
            "streamSettings": "$stream",
            "sniffing": {"enabled": "bool", "destOverride": "text", "metadataOnly": "bool",
                         "domainsExcluded": "text", "routeOnly": "bool"},
            "allocate": {"strategy": "text", "refresh": "num", "concurrency": "num"},
            "settings": "$inbound-settings"},
"inbound-settings": {"auth": "word:xray-auth", "accounts": {"user": "text", "pass": "text"}, "udp": "bool",
                     "ip": "addr", "userLevel": "num", "allowTransparent": "bool", "timeout": "num",
                     "address": "addr^", "port": "port", "network": "word:network"},
"outbound": {"&": ["protocol"], "protocol": "word:xray-out^", "tag": "text", "streamSettings": "$stream",
             "proxySettings": {"tag": "text", "transportLayer": "bool"},
             "mux": {"enabled": "bool", "concurrency": "num", "xudpConcurrency": "num", "xudpProxyUDP443": "text"},
             "settings": "$outbound-settings"},
"outbound-settings": {"vnext": {"address": "addr!", "port": "port!",
                                "users": {"id": "text", "alterId": "num", "security": "text", "encryption": "text",
                                          "flow": "text", "level": "num", "email": "text"}},
                      "servers": {"address": "addr!", "port": "port!", "password": "text", "email": "text",
                                  "level": "num", "method": "text", "uot": "bool", "UoTVersion": "num",
                                  "flow": "text", "ivCheck": "bool",
                                  "users": {"user": "text", "pass": "text", "level": "num", "email": "text"}},
                      "headers": {"*": "text"}, "domainStrategy": "word:xray-strategy", "userLevel": "num",
                      "fragment": {"packets": "text", "length": "text", "interval": "text"},
                      "noises": {"type": "text", "packet": "text", "delay": "text"},
                      "response": {"type": "text"}, "address": "net", "port": "port", "network": "word:network",
                      "nonIPQuery": "text", "secretKey": "text",
                      "peers": {"endpoint": "hostport", "publicKey": "text", "preSharedKey": "text",
                                "keepAlive": "num", "allowedIPs": "cidr"},
                      "mtu": "num", "workers": "num", "reserved": "num", "noKernelTun": "bool"},
"stream": {"network": "word:xray-net", "security": "word:xray-security", "tlsSettings": "$tls",
           "xtlsSettings": "$tls", "realitySettings": "$reality", "tcpSettings": "$tcp", "rawSettings": "$tcp",
           "kcpSettings": {"mtu": "num", "tti": "num", "uplinkCapacity": "num", "downlinkCapacity": "num",
                           "congestion": "bool", "readBufferSize": "num", "writeBufferSize": "num", "seed": "text",
                           "header": {"type": "text", "domain": "text"}},
           "wsSettings": {"path": "text", "host": "text", "headers": {"*": "text"}, "acceptProxyProtocol": "bool",
                          "heartbeatPeriod": "num"},
           "httpSettings": {"host": "text", "path": "text", "method": "text", "headers": {"*": "text"},
                            "read_idle_timeout": "num", "health_check_timeout": "num"},
           "quicSettings": {"security": "text", "key": "text", "header": {"type": "text"}},
           "grpcSettings": {"serviceName": "text", "multiMode": "bool", "idleTimeout": "num", "idle_timeout": "num",
                            "health_check_timeout": "num", "permit_without_stream": "bool",
                            "initial_windows_size": "num", "user_agent": "text", "authority": "text"},
           "httpupgradeSettings": {"path": "text", "host": "text", "headers": {"*": "text"},
                                   "acceptProxyProtocol": "bool"},
           "splithttpSettings": "$xhttp", "xhttpSettings": "$xhttp", "sockopt": "$sockopt"},
"sockopt": {"tcpFastOpen": "text", "domainStrategy": "word:xray-strategy", "dialerProxy": "text",
            "acceptProxyProtocol": "bool", "tcpKeepAliveInterval": "num", "tcpKeepAliveIdle": "num",
            "tcpNoDelay": "bool", "tcpMptcp": "bool"},
"tcp": {"acceptProxyProtocol": "bool",
        "header": {"type": "text",
                   "request": {"version": "text", "method": "text", "path": "text", "headers": {"*": "text"}},
                   "response": {"version": "text", "status": "text", "reason": "text", "headers": {"*": "text"}}}},
"xhttp": {"+": ["$xhttp-extra"], "path": "text", "host": "text", "mode": "text", "extra": "$xhttp-extra"},
"xhttp-extra": {"headers": {"*": "text"}, "xPaddingBytes": "text", "xPaddingObfsMode": "bool", "xPaddingKey": "text",
                "xPaddingHeader": "text", "xPaddingPlacement": "text", "xPaddingMethod": "text",
                "uplinkHTTPMethod": "text", "sessionIDPlacement": "text", "sessionIDKey": "text",
                "sessionIDTable": "text", "sessionIDLength": "text", "seqPlacement": "text", "seqKey": "text",
                "uplinkDataPlacement": "text", "uplinkDataKey": "text", "uplinkChunkSize": "text",
                "noGRPCHeader": "bool", "noSSEHeader": "bool", "scMaxEachPostBytes": "text",
                "scMinPostsIntervalMs": "text",
                "xmux": {"maxConcurrency": "text", "maxConnections": "text", "cMaxReuseTimes": "text",
                         "hMaxRequestTimes": "text", "hMaxReusableSecs": "text", "hKeepAlivePeriod": "num"},
                "downloadSettings": "$download"},
"download": {"+": ["$stream"], "address": "addr!", "port": "port!"},
"tls": {"serverName": "text", "allowInsecure": "bool", "alpn": "text", "fingerprint": "text",
        "disableSystemRoot": "bool", "enableSessionResumption": "bool", "disableSessionResumption": "bool",
        "minVersion": "text", "maxVersion": "text", "cipherSuites": "text", "rejectUnknownSni": "bool",
        "pinnedPeerCertificateChainSha256": "text", "pinnedPeerCertificatePublicKeySha256": "text",
        "curvePreferences": "text", "echConfigList": "ech",
        "certificates": {"usage": "text", "certificateFile": "file", "keyFile": "file", "certificate": "text",
                         "key": "text", "ocspStapling": "num", "oneTimeLoading": "bool", "buildChain": "bool"}},
"reality": {"show": "bool", "fingerprint": "text", "serverName": "text", "publicKey": "text", "shortId": "text",
            "spiderX": "text", "allowInsecure": "bool"}
})";

// sing-box: "root" is a whole configuration.
inline constexpr const char *kSingBox = R"({
"root": {"log": {"disabled": "bool", "level": "word:sing-level", "timestamp": "bool"}, "dns": "$dns",
         "ntp": {"+": ["$dial"], "enabled": "bool", "server": "addr", "server_port": "port", "interval": "text"},
         "inbounds": "$inbound", "outbounds": "$outbound", "endpoints": "$endpoint", "route": "$route"},
"dial": {"detour": "text", "reuse_addr": "bool", "connect_timeout": "text", "tcp_fast_open": "bool",
         "tcp_multi_path": "bool", "udp_fragment": "bool", "domain_strategy": "word:sing-strategy",
         "fallback_delay": "text", "network_strategy": "text", "network_type": "text",
         "fallback_network_type": "text", "domain_resolver": "$resolver"},
"resolver": {"=": "text", "server": "text", "strategy": "word:sing-strategy", "disable_cache": "bool",
             "rewrite_ttl": "num", "client_subnet": "cidr"},
"dns": {"servers": "$dns-server", "rules": "$rule", "final": "text", "strategy": "word:sing-strategy",
        "disable_cache": "bool", "disable_expire": "bool", "independent_cache": "bool", "cache_capacity": "num",
        "reverse_mapping": "bool", "client_subnet": "cidr",
        "fakeip": {"enabled": "bool", "inet4_range": "cidr", "inet6_range": "cidr"}},
"dns-server": {"+": ["$dial"], "tag": "text", "type": "word:sing-dns^", "address": "dns^",
               "address_resolver": "text", "address_strategy": "word:sing-strategy",
               "strategy": "word:sing-strategy", "client_subnet": "cidr", "server": "addr^", "server_port": "port",
               "path": "text", "headers": {"*": "text"}, "tls": "$tls", "inet4_range": "cidr",
               "inet6_range": "cidr", "predefined": {"*": "text"}},
"rule": {"?": ["type", "mode", "rules!", "inbound", "ip_version", "network", "auth_user", "protocol", "client", "domain",
               "domain_suffix", "domain_keyword", "domain_regex", "geosite", "source_geoip", "geoip",
               "source_ip_cidr", "source_ip_is_private", "ip_cidr", "ip_is_private", "source_port",
               "source_port_range", "port", "port_range", "process_name", "process_path", "process_path_regex",
               "package_name", "user", "user_id", "clash_mode", "network_type", "network_is_expensive",
               "network_is_constrained", "wifi_ssid", "wifi_bssid", "rule_set", "rule_set_ip_cidr_match_source",
               "rule_set_ip_cidr_accept_empty", "query_type", "ip_accept_any", "invert", "outbound"],
         "type": "text", "mode": "text", "rules": "$rule", "inbound": "text", "ip_version": "num",
         "network": "word:network", "auth_user": "text", "protocol": "text", "client": "text", "domain": "text",
         "domain_suffix": "text", "domain_keyword": "text", "domain_regex": "text", "geosite": "text",
         "source_geoip": "text", "geoip": "text", "source_ip_cidr": "cidr", "source_ip_is_private": "bool",
         "ip_cidr": "cidr", "ip_is_private": "bool", "source_port": "port", "source_port_range": "port",
         "port": "port", "port_range": "port", "process_name": "text", "process_path": "text",
         "process_path_regex": "text", "package_name": "text", "user": "text", "user_id": "num",
         "clash_mode": "text", "network_type": "text", "network_is_expensive": "bool",
         "network_is_constrained": "bool", "wifi_ssid": "text", "wifi_bssid": "text", "rule_set": "text",
         "rule_set_ip_cidr_match_source": "bool", "rule_set_ip_cidr_accept_empty": "bool", "query_type": "text",
         "ip_accept_any": "bool", "invert": "bool", "outbound": "text", "action": "text", "server": "text",
         "strategy": "word:sing-strategy", "disable_cache": "bool", "rewrite_ttl": "num", "client_subnet": "cidr",
         "method": "text", "no_drop": "bool", "udp_disable_domain_unmapping": "bool", "udp_connect": "bool",
         "udp_timeout": "text", "tls_fragment": "bool", "tls_record_fragment": "bool",
         "tls_fragment_fallback_delay": "text", "sniffer": "text", "timeout": "text", "rcode": "text",
         "answer": "text", "ns": "text", "extra": "text"},
"route": {"rules": "$rule", "final": "text", "auto_detect_interface": "bool", "override_android_vpn": "bool",
          "default_domain_resolver": "$resolver", "default_network_strategy": "text",
          "default_network_type": "text", "default_fallback_network_type": "text",
          "default_fallback_delay": "text",
          "rule_set": {"type": "word:sing-rule-set", "tag": "text", "format": "word:sing-format", "path": "file",
                       "url": "url", "download_detour": "text", "update_interval": "text", "rules": "$rule"}},
"tls": {"enabled": "bool", "disable_sni": "bool", "server_name": "text", "insecure": "bool", "alpn": "text",
        "min_version": "text", "max_version": "text", "cipher_suites": "text", "curve_preferences": "text",
        "certificate": "text", "certificate_path": "file", "certificate_public_key_sha256": "pin^", "key": "text",
        "key_path": "file",
        "fragment": "bool", "fragment_fallback_delay": "text", "record_fragment": "bool",
        "ech": {"enabled": "bool", "pq_signature_schemes_enabled": "bool", "dynamic_record_sizing_disabled": "bool",
                "config": "text", "config_path": "file", "key": "text", "key_path": "file"},
        "utls": {"enabled": "bool", "fingerprint": "text"},
        "reality": {"enabled": "bool", "public_key": "text", "short_id": "text"}},
"transport": {"type": "word:sing-transport", "host": "text", "path": "text", "method": "text",
              "headers": {"*": "text"}, "idle_timeout": "text", "ping_timeout": "text",
              "permit_without_stream": "bool", "max_early_data": "num", "early_data_header_name": "text",
              "service_name": "text"},
"multiplex": {"enabled": "bool", "protocol": "text", "max_connections": "num", "min_streams": "num",
              "max_streams": "num", "padding": "bool",
              "brutal": {"enabled": "bool", "up_mbps": "num", "down_mbps": "num"}},
"inbound": {"&": ["type"], "type": "word:sing-in^", "tag": "text", "listen": "addr", "listen_port": "lport!",
            "tcp_fast_open": "bool", "tcp_multi_path": "bool", "udp_fragment": "bool", "udp_timeout": "text",
            "detour": "text", "sniff": "bool", "sniff_override_destination": "bool", "sniff_timeout": "text",
            "domain_strategy": "word:sing-strategy", "udp_disable_domain_unmapping": "bool",
            "users": {"username": "text", "password": "text"}, "network": "word:network",
            "override_address": "addr^", "override_port": "port"},
"outbound": {"+": ["$dial"], "&": ["type"], "type": "word:sing-out^", "tag": "text", "server": "addr!", "server_port": "port!",
             "server_ports": "port", "hop_interval": "text", "version": "num", "username": "text",
             "password": "text", "uuid": "text", "security": "text", "alter_id": "num", "global_padding": "bool",
             "authenticated_length": "bool", "flow": "text", "packet_encoding": "text", "network": "word:network",
             "method": "text", "plugin": "word:sip003-plugin^", "plugin_opts": "sip003",
             "udp_over_tcp": {"=": "bool", "enabled": "bool", "version": "num"}, "multiplex": "$multiplex",
             "tls": "$tls", "transport": "$transport", "headers": {"*": "text"}, "path": "text",
             "outbounds": "text", "default": "text", "interrupt_exist_connections": "bool", "url": "url",
             "interval": "text", "tolerance": "num", "idle_timeout": "text", "up_mbps": "num", "down_mbps": "num",
             "up": "text", "down": "text", "obfs": {"type": "text", "password": "text"}, "auth": "text",
             "auth_str": "text", "recv_window_conn": "num", "recv_window": "num", "disable_mtu_discovery": "bool",
             "congestion_control": "text", "udp_relay_mode": "text", "udp_over_stream": "bool",
             "zero_rtt_handshake": "bool", "heartbeat": "text", "user": "text", "private_key": "text",
             "private_key_path": "file", "private_key_passphrase": "text", "host_key": "text",
             "host_key_algorithms": "text", "client_version": "text", "protocol": "text", "protocol_param": "text",
             "obfs_param": "text", "local_address": "cidr", "peer_public_key": "text", "pre_shared_key": "text",
             "reserved": "num", "mtu": "num", "workers": "num", "gso": "bool",
             "peers": {"server": "addr^", "server_port": "port", "public_key": "text", "pre_shared_key": "text",
                       "allowed_ips": "cidr", "reserved": "num"}},
"sip003": {"obfs-local": {"obfs": "word:obfs", "obfs-host": "addr"},
           "v2ray-plugin": {"tls": "text", "cert": "file", "certRaw": "text", "mode": "word:v2ray-plugin-mode",
                            "host": "addr", "path": "text", "mux": "num"}},
"endpoint": {"+": ["$dial"], "&": ["type"], "type": "word:sing-endpoint^", "tag": "text", "mtu": "num", "address": "cidr",
             "private_key": "text", "udp_timeout": "text", "workers": "num",
             "peers": {"address": "addr^", "port": "port", "public_key": "text", "pre_shared_key": "text",
                       "allowed_ips": "cidr", "persistent_keepalive_interval": "num", "reserved": "num"}}
})";

// The mieru plug-in (its reader matches names exactly; the same gate serves).
inline constexpr const char *kMieru = R"({
"root": {"activeProfile": "text", "rpcPort": "lport!", "socks5Port": "lport!", "httpProxyPort": "lport!",
         "socks5ListenLAN": "bool", "httpProxyListenLAN": "bool", "loggingLevel": "text",
         "profiles": {"profileName": "text", "mtu": "num", "handshakeMode": "text", "multiplexing": {"level": "text"},
                      "user": {"name": "text", "password": "text", "hashedPassword": "text"},
                      "servers": {"ipAddress": "addr", "domainName": "addr",
                                  "portBindings": {"port": "port", "portRange": "port", "protocol": "text"}}}}
})";

// The naive plug-in: no log or key-log files. A proxy it cannot be given
// refuses the start: without one naive would send everything directly.
inline constexpr const char *kNaive = R"({
"root": {"listen": "listen", "proxy": "proxy!", "insecure-concurrency": "num", "extra-headers": "text",
         "host-resolver-rules": "hostrules", "resolver-range": "cidr"}
})";

} // namespace velmorant::EngineConfigFilter::shapes
