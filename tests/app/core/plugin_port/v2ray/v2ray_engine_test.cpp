// Configurations written by the Xray records must be accepted by a real engine.
#include "core/plugin_port/dns_presets.h"
#include "core/plugin_port/v2ray/v2ray_core_config.h"
#include "data/models/rp/login_rp/v2ray_link_model.h"
#include "v2ray_engine_check.h"

#include <gtest/gtest.h>

using namespace velmorant;
using namespace velmorant::v2ray;

namespace {

// One fixed user id shared by every proxy outbound these tests build.
const char *const kUserId = "27848739-7e62-4138-9fd3-098a63964b6b";

InBound localInbound(const char *protocol, int port)
{
    InBound in;
    in.port = port;
    in.protocol = protocol;
    in.settings = {.auth = "noauth", .udp = true, .allowTransparent = true};
    // "fakedns" is listed, and checkWithV2ray removes it before the checker sees the file.
    in.sniffing =
        Sniffing{.destOverride = std::vector<std::string>{"http", "tls", "fakedns"}, .enabled = true, .routeOnly = false};
    in.tag = protocol;
    return in;
}

// A configuration around one proxy outbound, with every section the client writes.
V2rayCoreConfig around(OutBound proxy, std::optional<Dns> dns = std::nullopt)
{
    V2rayCoreConfig c;
    // The proxy is renamed here so the catch-all "proxy" rule below always targets it.
    proxy.tag = "proxy";
    OutBound direct;
    direct.tag = "direct";
    OutBound dnsOut;
    dnsOut.tag = "dns-out";
    dnsOut.protocol = Protocol::dns;
    c.outbounds = std::vector{std::move(proxy), direct, dnsOut};
    c.inbounds = {localInbound("socks", 10808), localInbound("http", 10809)};
    InBound dnsIn;
    dnsIn.port = 10853;
    dnsIn.protocol = "dokodemo-door";
    dnsIn.settings = {.address = "8.8.8.8", .network = "tcp,udp", .port = 53};
    dnsIn.tag = "dns-in";
    c.inbounds.push_back(dnsIn);
    // When no dns is passed this stays unset and the section is left out.
    c.dns = std::move(dns);
    Rule all("proxy");
    all.port = "0-65535";
    all.enabled = true;
    c.routing = V2Routing{.domainStrategy = "AsIs", .rules = std::vector{all}};
    c.log = Log{"debug"};
    c.api = V2rayApi{.tag = "api", .listen = "127.0.0.1:8080", .services = std::vector<std::string>{"StatsService"}};
    c.stats = Stats{};
    c.policy = Policy{PolicySystem{}};
    return c;
}

// VLESS and VMess go into vnext, and every other protocol becomes one Trojan server. In each case
// the stream settings are built from the link.
OutBound linkOutbound(Protocol protocol, const V2rayLinkModel &link)
{
    OutBound out;
    out.protocol = protocol;
    v2ray::User user{.id = kUserId, .alterId = 0, .security = Security::auto_};
    // VLESS additionally takes no encryption and no flow.
    if (protocol == Protocol::vless) {
        user.encryption = Encryption::none;
        user.flow = Flow::none;
        out.settings = OutBound::Settings{.vnext = std::vector{VNextSetting::VLESS("192.0.2.1", 443, {user})}};
    } else if (protocol == Protocol::vmess) {
        out.settings = OutBound::Settings{.vnext = std::vector{VNextSetting::VMess("192.0.2.1", 443, {user})}};
    } else {
        out.settings = OutBound::Settings{.servers = std::vector{ServerObject::Trojan("192.0.2.1", "pw", 443)}};
    }
    out.streamSettings = StreamSettings::forLink(link);
    return out;
}

// Builds a link by assigning each listed optional string member through its pointer-to-member; for
// example {&L::sni, "a.test"} sets l.sni.
V2rayLinkModel link(Protocol protocol,
                    std::initializer_list<std::pair<std::optional<std::string> V2rayLinkModel::*, const char *>> set)
{
    V2rayLinkModel l;
    l.protocolType = protocol;
    for (const auto &[member, value] : set)
        l.*member = value;
    return l;
}

} // namespace

TEST(XrayEngineCheck, RefusesWhatTheEngineRefuses)
{
    // The check can fail: a TCP header without a type is refused.
    if (!velmorant::testing::v2rayChecker())
        GTEST_SKIP() << "v2ray is not installed; the engine check did not run";
    OutBound proxy;
    proxy.protocol = Protocol::vmess;
    proxy.settings = OutBound::Settings{
        .vnext = std::vector{VNextSetting::VMess("192.0.2.1", 443, {v2ray::User{.id = kUserId, .alterId = 0}})}};
    proxy.streamSettings =
        StreamSettings{.network = Transport::tcp, .transportSetting = TransportSetting::TCP(HeaderType{})};
    // Checks directly rather than through EXPECT_ENGINE_ACCEPTS, which can only assert acceptance.
    const auto verdict = velmorant::testing::checkWithV2ray(around(proxy).toJson(true));
    EXPECT_FALSE(verdict.accepted) << verdict.output;
}

TEST(XrayEngineCheck, LinkBuiltStreamsAreAccepted)
{
    using L = V2rayLinkModel;
    // Nine links covering ws, reality, tcp, h2, kcp, quic and tcp-with-tls streams. VLESS and
    // Trojan links use type and security while VMess uses net and tls, and one sni carries a
    // "#remark" suffix.
    const std::pair<Protocol, V2rayLinkModel> links[] = {
        {Protocol::vless, link(Protocol::vless, {{&L::type, "ws"},
                                                 {&L::security, "tls"},
                                                 {&L::sni, "a.test"},
                                                 {&L::path, "/ws"},
                                                 {&L::host, "cdn.test"},
                                                 {&L::alpn, "h2,http/1.1"}})},
        {Protocol::vless,
         link(Protocol::vless,
              {{&L::security, "reality"}, {&L::pbk, "key"}, {&L::sni, "r.test"}, {&L::fp, "chrome"}, {&L::shortId, "ab"}})},
        {Protocol::vless, link(Protocol::vless, {{&L::type, "tcp"}, {&L::security, "none"}})},
        {Protocol::vless, link(Protocol::vless, {{&L::type, "h2"}, {&L::security, "tls"}, {&L::host, "h.test"}})},
        {Protocol::vmess, link(Protocol::vmess, {{&L::net, "kcp"}, {&L::seed, "s"}})},
        {Protocol::vmess, link(Protocol::vmess, {{&L::net, "quic"}, {&L::host, "none"}, {&L::path, "k"}})},
        {Protocol::vmess, link(Protocol::vmess, {{&L::net, "tcp"}, {&L::tls, "tls"}, {&L::host, "v.test"}})},
        {Protocol::trojan, link(Protocol::trojan, {{&L::security, "tls"}, {&L::sni, "t.test#remark"}})},
        {Protocol::trojan, link(Protocol::trojan, {{&L::type, "tcp"}, {&L::headerType, "http"}})},
    };
    for (const auto &[protocol, l] : links)
        EXPECT_ENGINE_ACCEPTS(around(linkOutbound(protocol, l)).toJson(true));
}

TEST(XrayEngineCheck, ServerOutboundsAndDnsPresetsAreAccepted)
{
    // The translator returns each key as its own label; only each preset's dns is used.
    const auto presets = getDns([](const QString &key) { return key; });
    const ServerObject servers[] = {
        ServerObject::Socks("192.0.2.1", 1080, {v2ray::User{.username = "u", .password = "p", .level = 0}}),
        ServerObject::Http("192.0.2.1", 8080, {v2ray::User{.username = "u", .password = "p"}}),
        ServerObject::Shadowsocks("192.0.2.1", std::nullopt, 0, "aes-256-gcm", "pw", 8388, std::nullopt),
    };
    const Protocol protocols[] = {Protocol::socks, Protocol::http, Protocol::shadowsocks};
    // Index i pairs each server with its protocol and with preset i's dns, so at least three
    // presets must exist.
    for (std::size_t i = 0; i < 3; ++i) {
        OutBound proxy;
        proxy.protocol = protocols[i];
        proxy.settings = OutBound::Settings{.servers = std::vector{servers[i]}};
        proxy.streamSettings = StreamSettings{.network = Transport::tcp};
        EXPECT_ENGINE_ACCEPTS(around(proxy, presets[i].dns).toJson(true));
    }
}

TEST(XrayEngineCheck, FragmentAndObservatoryAreAccepted)
{
    OutBound proxy = linkOutbound(Protocol::vless, link(Protocol::vless, {{&V2rayLinkModel::security, "tls"}}));
    // The proxy dials through the outbound tagged "fragment", added below with fragment settings
    // and tcpNoDelay.
    proxy.streamSettings->sockopt = SockOpt{.dialerProxy = "fragment"};
    V2rayCoreConfig c = around(proxy, getDns([](const QString &key) { return key; })[2].dns);
    OutBound fragment;
    fragment.tag = "fragment";
    fragment.settings =
        OutBound::Settings{.fragment = Fragment{.length = "100-200", .interval = "10-20", .packets = "tlshello"}};
    fragment.streamSettings = StreamSettings{.sockopt = SockOpt{.tcpNoDelay = true}};
    c.outbounds->push_back(fragment);
    // An empty fakedns list makes that section written and checked too.
    c.fakedns = std::vector<FakeDns>{};
    EXPECT_ENGINE_ACCEPTS(c.toJson(true));

    Balancer balancer;
    balancer.tag = "balancer";
    balancer.selector = std::vector<std::string>{"proxy"};
    // A leastPing balancer paired with a burst observatory over the proxy. The check runs on a
    // deep copy, so the copy must keep everything the engine needs.
    balancer.strategy.type = "leastPing";
    c.routing->balancers = std::vector{balancer};
    c.burstObservatory = BurstObservatory{.subjectSelector = std::vector<std::string>{"proxy"},
                                          .pingConfig = PingConfig::forRunning(std::nullopt)};
    EXPECT_ENGINE_ACCEPTS(c.deepCopy().toJson(true));
}
