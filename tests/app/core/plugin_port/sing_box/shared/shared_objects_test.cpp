#include "core/plugin_port/sing_box/shared/inet_address.h"
#include "core/plugin_port/sing_box/shared/sb_transport.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/dial_fields.h"
#include "core/plugin_port/sing_box/shared/shared_outbound/multiplex_outbound.h"
#include "core/plugin_port/sing_box/shared/sing_reality.h"
#include "core/plugin_port/sing_box/shared/udp_over_tcp.h"
#include "app/core/plugin_port/sing_box/round_trip.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::errorOf;
using velmorant::singbox::testing::roundTrip;

TEST(InetAddress, KeepsTheFormItWasGiven)
{
    EXPECT_EQ(roundTrip<InetAddress>(R"("tcp")"), R"("tcp")");
    EXPECT_EQ(roundTrip<InetAddress>(R"(["tcp"])"), R"(["tcp"])");
    EXPECT_EQ(roundTrip<InetAddress>(R"(["tcp","udp"])"), R"(["tcp","udp"])");
    EXPECT_EQ(InetAddress("any").toJson().dump(), R"("any")");
    EXPECT_EQ(toString(InetAddressType::array), "InetAddressType.array");

    EXPECT_THROW(InetAddress::fromJson(Json::parse(R"(["a",1])")), JsonTypeError);
    // Neither a text nor a list is refused when read, not when written.
    EXPECT_THROW(InetAddress::fromJson(53), JsonTypeError);
    EXPECT_THROW(InetAddress::fromJson(Json::parse(R"({"tcp":true})")), JsonTypeError);
    EXPECT_THROW(InetAddress().toJson(), std::logic_error);
}

TEST(SBTransport, EachKindWritesOnlyItsOwnKeysInOrder)
{
    const struct {
        const char *in;
        const char *out;
        SBTransportType kind;
    } cases[] = {
        {R"({"service_name":"grpc-svc","type":"grpc","path":"/ignored","permit_without_stream":true})",
         R"({"type":"grpc","service_name":"grpc-svc","permit_without_stream":true})", SBTransportType::grpc},
        {R"({"early_data_header_name":"Sec-WebSocket-Protocol","max_early_data":2048,"headers":{"Host":"cdn.example.com"},"path":"/ws","type":"ws","host":["x"]})",
         R"({"type":"ws","path":"/ws","headers":{"Host":"cdn.example.com"},"max_early_data":2048,"early_data_header_name":"Sec-WebSocket-Protocol"})",
         SBTransportType::ws},
        {R"({"type":"http","path":"/h","method":"GET","idle_timeout":"15s"})",
         R"({"type":"http","path":"/h","method":"GET","idle_timeout":"15s"})", SBTransportType::http},
        {R"({"type":"http","host":["a.example","b.example"],"ping_timeout":"15s"})",
         R"({"type":"http","host":["a.example","b.example"],"ping_timeout":"15s"})", SBTransportType::http},
        {R"({"type":"quic","path":"/x"})", R"({"type":"quic"})", SBTransportType::quic},
    };
    for (const auto &c : cases) {
        const SBTransport t = SBTransport::fromJson(Json::parse(c.in));
        EXPECT_EQ(t.kind, c.kind) << c.in;
        EXPECT_EQ(t.toJson().dump(), c.out);
    }
    EXPECT_EQ(toString(SBTransportType::ws), "SBTransportType.ws");
}

TEST(SBTransport, MissingTypeFailsWithTheEntryUnknownTypeIsWrittenAsRead)
{
    EXPECT_EQ(errorOf([] { SBTransport::fromJson(Json::parse(R"({"path": "/ws", "type": null})")); }),
              R"(Singbox SBTransport type is null or not valid{"path":"/ws","type":null})");
    EXPECT_THROW(SBTransport::fromJson(Json::parse(R"({"path":"/"})")), SingFormatError);

    // A kind the model does not know is written back as it was read.
    for (const char *text : {R"({"type":"httpupgrade","path":"/","host":"h"})", R"({"type":"WS"})", R"({"type":1})"}) {
        const SBTransport t = SBTransport::fromJson(Json::parse(text));
        EXPECT_FALSE(t.kind.has_value()) << text;
        EXPECT_EQ(t.toJson(), Json::parse(text)) << text;
    }
    EXPECT_THROW(SBTransport().toJson(), std::logic_error);
    EXPECT_THROW(SBTransport::fromJson(Json::parse(R"({"type":"ws","max_early_data":"2048"})")), JsonTypeError);
}

TEST(SingHeaders, ReadsAndWritesTheEngineForm)
{
    // What is written must read back the same: the map is a plain object.
    const std::string ws = R"({"type":"ws","headers":{"Host":"a.example","User-Agent":"x"}})";
    EXPECT_EQ(roundTrip<SBTransport>(ws), ws);

    SingHeaders built;
    built.headers = Json{{"Host", "cdn.example.com"}};
    EXPECT_EQ(built.toJson().dump(), R"({"Host":"cdn.example.com"})");

    EXPECT_EQ(SingHeaders::fromJson("/path").toJson().dump(), R"({"path":"/path"})");
    EXPECT_EQ(SingHeaders::fromJson(3).toJson().dump(), "{}");
    EXPECT_THROW(SingHeaders::fromJson(Json::parse(R"({"Host":1})")), JsonTypeError);
}

TEST(SingReality, AlwaysWritesEveryKey)
{
    EXPECT_EQ(roundTrip<SingReality>(R"({"private_key":"k","enabled":true,"max_time_difference":"1m"})"),
              R"({"enabled":true,"handshake":null,"private_key":"k","short_id":null,"max_time_difference":"1m"})");
    const std::string full =
        R"({"enabled":true,"handshake":{"server":"www.example.com","server_port":443},"private_key":"k","short_id":["0123abcd",""],"max_time_difference":null})";
    EXPECT_EQ(roundTrip<SingReality>(full), full);
    EXPECT_EQ(roundTrip<Handshake>(R"({"server_port":443})"), R"({"server_port":443})");
    EXPECT_THROW(SingReality::fromJson(Json::parse(R"({"handshake":"x"})")), JsonTypeError);
}

TEST(MultiplexOutbound, BrutalSitsBetweenPaddingAndProtocolAndIsWrittenWhole)
{
    EXPECT_EQ(
        roundTrip<MultiplexOutbound>(
            R"({"max_streams":4,"protocol":"h2mux","brutal":{},"padding":false,"enabled":true,"min_streams":1,"max_connections":2})"),
        R"({"enabled":true,"padding":false,"brutal":{"enabled":null,"up_mbps":null,"down_mbps":null},"protocol":"h2mux","max_connections":2,"min_streams":1,"max_streams":4})");
    EXPECT_THROW(MultiplexOutbound::fromJson(Json::parse(R"({"brutal":true})")), JsonTypeError);
}

TEST(UdpOverTcp, BareBooleanAndObjectWriteTheObjectWithANumericVersion)
{
    EXPECT_EQ(roundTrip<UdpOverTcp>("true"), R"({"version":null,"enabled":true})");
    EXPECT_EQ(roundTrip<UdpOverTcp>(R"({"enabled":true,"version":2})"), R"({"version":2,"enabled":true})");
    // A version given as text (the form some configurations carry) is written as the number the engine takes.
    EXPECT_EQ(roundTrip<UdpOverTcp>(R"({"version":"2"})"), R"({"version":2,"enabled":null})");
    EXPECT_THROW(UdpOverTcp::fromJson(Json::parse(R"({"version":"two"})")), JsonTypeError);
    EXPECT_THROW(UdpOverTcp::fromJson(Json::parse(R"({"enabled":"yes"})")), JsonTypeError);
    // Neither an object nor a boolean is refused when read, not when written.
    EXPECT_THROW(UdpOverTcp::fromJson("yes"), JsonTypeError);
    EXPECT_THROW(UdpOverTcp::fromJson(Json::parse(R"(["proxy"])")), JsonTypeError);
}

TEST(DialFields, WritesItsElevenKeysInOrder)
{
    const std::string all =
        R"({"detour":"d","bind_interface":"en0","inet4_bind_address":"0.0.0.0","inet6_bind_address":"::","routing_mark":255,"reuse_addr":true,"connect_timeout":"5s","tcp_fast_open":false,"udp_fragment":true,"domain_strategy":"prefer_ipv4","fallback_delay":"300ms"})";
    Json shuffled = Json::object();
    const Json ordered = Json::parse(all);
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
        shuffled[it.key()] = it.value();
    EXPECT_EQ(DialFields::fromJson(shuffled).toJson().dump(), all);
    EXPECT_THROW(DialFields::fromJson(Json::parse(R"({"routing_mark":"255"})")), JsonTypeError);
}
