#pragma once

#include <QString>

#include <ostream>

namespace velmorant {

// The protocol family of a service, in wire order.
enum class ProtocolType {
    v2ray_protocol,
    openconnect_protocol,
    singbox_protocol,
    mieru_protocol,
    naive_protocol,
    ww_protocol,
    unknown,
};

// The state of an action; for the connection: off, connecting, connected, failed.
enum class ReqStatus { INITIAL, LOADING, SUCCESS, FAILED };

// How traffic reaches the engine: the system proxy settings or a tunnel interface.
enum class InterfaceAdapterMode { PROXY, TUNNEL };

// The style of the shared text button.
enum class AppButtonType { NORMAL, FORGOT_PASSWORD };

// Wire names: the value's name as written above.
QString wireName(ProtocolType value);
QString wireName(ReqStatus value);
QString wireName(InterfaceAdapterMode value);
QString wireName(AppButtonType value);

// Debug text: the type name, "." and the value name ("ProtocolType.unknown").
QString debugText(ProtocolType value);
QString debugText(ReqStatus value);
QString debugText(InterfaceAdapterMode value);
QString debugText(AppButtonType value);

// So that appPrint shows a value by its debug text.
std::ostream &operator<<(std::ostream &out, ProtocolType value);
std::ostream &operator<<(std::ostream &out, ReqStatus value);
std::ostream &operator<<(std::ostream &out, InterfaceAdapterMode value);
std::ostream &operator<<(std::ostream &out, AppButtonType value);

} // namespace velmorant
