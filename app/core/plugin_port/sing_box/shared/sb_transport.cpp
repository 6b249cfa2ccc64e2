/*
 * Reads and writes a transport object by its "type". Each of the four known kinds has its own key
 * table, so reading takes only that kind's keys and writing emits only them, even when other
 * members hold values. fromJson maps the type to an index in wireNames, TypedJson picks the
 * reader, and readKind fills the record and sets its kind. An unlisted type keeps the whole
 * object, and toJson returns it unchanged.
 */
#include "core/plugin_port/sing_box/shared/sb_transport.h"

#include <array>
#include <stdexcept>

namespace velmorant::singbox {

namespace {

using T = SBTransport;

// Every kind's table includes "type", so the type text is read and written back as given.
const std::vector<Field<T>> &httpTable()
{
    static const std::vector<Field<T>> t{
        json::field("type", &T::type),
        json::field("host", &T::host),
        json::field("path", &T::path),
        json::field("method", &T::method),
        json::field("headers", &T::headers),
        json::field("idle_timeout", &T::idleTimeout),
        json::field("ping_timeout", &T::pingTimeout),
    };
    return t;
}

const std::vector<Field<T>> &wsTable()
{
    static const std::vector<Field<T>> t{
        json::field("type", &T::type),
        json::field("path", &T::path),
        json::field("headers", &T::headers),
        json::field("max_early_data", &T::maxEarlyData),
        json::field("early_data_header_name", &T::earlyDataHeaderName),
    };
    return t;
}

const std::vector<Field<T>> &quicTable()
{
    // quic carries no keys besides its type.
    static const std::vector<Field<T>> t{json::field("type", &T::type)};
    return t;
}

const std::vector<Field<T>> &grpcTable()
{
    static const std::vector<Field<T>> t{
        json::field("type", &T::type),
        json::field("service_name", &T::serviceName),
        json::field("idle_timeout", &T::idleTimeout),
        json::field("ping_timeout", &T::pingTimeout),
        json::field("permit_without_stream", &T::permitWithoutStream),
    };
    return t;
}

// kind is set after the fields are read because no table maps it; toJson later switches on it to
// choose the table.
SBTransport readKind(const Json &object, const std::vector<Field<T>> &table, SBTransportType kind)
{
    SBTransport t;
    json::readFields(t, object, table);
    t.kind = kind;
    return t;
}

// The order must follow SBTransportType, because wireName indexes this array by the enum value: ws
// (1) gives "ws" and grpc (3) gives "grpc".
constexpr std::array<const char *, 4> wireNames{"http", "ws", "quic", "grpc"};

} // namespace

std::string wireName(SBTransportType kind)
{
    // at throws std::out_of_range for any value past the four names.
    return wireNames.at(static_cast<std::size_t>(kind));
}

std::string toString(SBTransportType kind)
{
    return "SBTransportType." + wireName(kind);
}

SBTransport SBTransport::fromJson(const Json &object)
{
    // A listed type yields its index, so "ws" gives 1 and TypedJson("ws", object) reads the
    // websocket table; any other text falls through.
    if (const auto index = typeIndex(object, wireNames, "Singbox SBTransport type is null or not valid"))
        return TypedJson(wireNames[*index], object);
    // No kind is set here, so toJson returns this object unchanged.
    SBTransport unknown;
    unknown.unknownKind = object;
    return unknown;
}

SBTransport SBTransport::TypedJson(const std::string &kindName, const Json &object)
{
    if (kindName == "http")
        return httpFromJson(object);
    if (kindName == "ws")
        return websocketFromJson(object);
    if (kindName == "quic")
        return quicFromJson(object);
    if (kindName == "grpc")
        return grpcFromJson(object);
    // A name outside the four falls back to the object's own type. fromJson only ever passes names
    // from wireNames, so this does not loop.
    return fromJson(object);
}

SBTransport SBTransport::httpFromJson(const Json &object)
{
    return readKind(object, httpTable(), SBTransportType::http);
}

SBTransport SBTransport::websocketFromJson(const Json &object)
{
    return readKind(object, wsTable(), SBTransportType::ws);
}

SBTransport SBTransport::quicFromJson(const Json &object)
{
    return readKind(object, quicTable(), SBTransportType::quic);
}

SBTransport SBTransport::grpcFromJson(const Json &object)
{
    return readKind(object, grpcTable(), SBTransportType::grpc);
}

Json SBTransport::toJson() const
{
    // The engine may know a kind the model does not: what was read goes back.
    if (!kind && unknownKind)
        return *unknownKind;
    if (!kind)
        throw std::logic_error("SBTransport of an unknown type cannot be written");
    switch (*kind) {
    case SBTransportType::http:
        return httpToJson();
    case SBTransportType::ws:
        return websocketToJson();
    case SBTransportType::quic:
        return quicToJson();
    case SBTransportType::grpc:
        return grpcToJson();
    }
    // Reached only if kind holds a value outside the four cases, and then an empty Json is
    // returned.
    return {};
}

Json SBTransport::httpToJson() const
{
    return json::writeFields(*this, httpTable());
}

Json SBTransport::websocketToJson() const
{
    return json::writeFields(*this, wsTable());
}

Json SBTransport::quicToJson() const
{
    return json::writeFields(*this, quicTable());
}

Json SBTransport::grpcToJson() const
{
    return json::writeFields(*this, grpcTable());
}

} // namespace velmorant::singbox
