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
//                 word:<list>  one of the words of kWords or kMayRun
//               A value of the wrong kind drops its key. A trailing "^"
//               drops the object holding it instead (from its list), a
//               trailing "!" refuses the configuration.
//   {...}       an object with these keys (an array of them too); "=": kind
//               is the kind of a plain value standing in the object's place
//   {"*": X}    an object with keys of any name (headers, hosts), each value X
//   "+": [...]  inside an object: the keys of the named shapes as well
//   "&": [...]  inside an object: keys it cannot go without; one lacking
//               them goes whole (from its list)
//   "$name"     the named shape
//   "file"      a file the engine reads: a regular file inside the engine folder
//   "geo"       a domain or address list whose "ext:" entries name such files
//   "geomap"    an object whose keys are such entries, with address values
//   "api"       the client's own statistics API, or nothing
#pragma once

namespace velmorant::EngineConfigFilter::shapes {

// What the service may have an engine run as root, said positively: the
// words a "word:<list>" of a type or protocol takes, each with its reason. An
// inbound, outbound, endpoint or DNS server of any other kind goes whole.
struct MayRun {
    const char *list;
    const char *word;
    const char *reason;
};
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
    const char *engine;
    const char *shape;
    const char *key;
    const char *reason;
};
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
    const char *list;
    const char *words; // separated by spaces
};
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
};

// Xray: "root" is a whole configuration.
inline constexpr const char *kXray = R"({
"root": {"log": {"loglevel": "word:xray-loglevel", "dnsLog": "bool", "maskAddress": "text"}, "api": "api",
         "dns": "$dns", "fakedns": "$fakedns", "routing": "$routing", "policy": "$policy", "inbounds": "$inbound",
         "outbounds": "$outbound", "transport": "$stream", "stats": {}, "observatory": "$observatory",
         "burstObservatory": "$burstObservatory"},
"dns": {"hosts": "geomap",
        "servers": {"=": "dns", "address": "dns^", "port": "port", "domains": "geo", "expectIPs": "geo",
                    "skipFallback": "bool", "clientIP": "addr", "queryStrategy": "word:xray-strategy",
                    "tag": "text"},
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
"rule": {"type": "text", "domainMatcher": "word:xray-matcher", "domain": "geo", "domains": "geo", "ip": "geo",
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
"xhttp": {"path": "text", "host": "text", "mode": "text", "headers": {"*": "text"}, "scMaxEachPostBytes": "text",
          "scMinPostsIntervalMs": "text", "xPaddingBytes": "text", "noGRPCHeader": "bool", "noSSEHeader": "bool"},
"tls": {"serverName": "text", "allowInsecure": "bool", "alpn": "text", "fingerprint": "text",
        "disableSystemRoot": "bool", "enableSessionResumption": "bool", "disableSessionResumption": "bool",
        "minVersion": "text", "maxVersion": "text", "cipherSuites": "text", "rejectUnknownSni": "bool",
        "pinnedPeerCertificateChainSha256": "text", "pinnedPeerCertificatePublicKeySha256": "text",
        "curvePreferences": "text", "echConfigList": "text",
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
"rule": {"type": "text", "mode": "text", "rules": "$rule", "inbound": "text", "ip_version": "num",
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
        "certificate": "text", "certificate_path": "file", "key": "text", "key_path": "file",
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
             "method": "text", "plugin": "text", "plugin_opts": "text",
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

// The naive plug-in: no log or key-log files.
inline constexpr const char *kNaive = R"({
"root": {"listen": "text", "proxy": "text", "insecure-concurrency": "num", "extra-headers": "text",
         "host-resolver-rules": "text", "resolver-range": "cidr"}
})";

} // namespace velmorant::EngineConfigFilter::shapes
