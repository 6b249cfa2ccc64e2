/*
 * Maps each enum value to its wire name and its debug text, and streams the debug text through
 * operator<<. Wire names copy the enumerator spellings exactly; debug text prefixes the type name
 * and a dot.
 */
#include "core/constant/enums.h"

namespace velmorant {

QString wireName(ProtocolType value)
{
    // Every enumerator is listed without a default, so a compiler can warn when one is added; an
    // out-of-range value falls through to "unknown".
    switch (value) {
    case ProtocolType::v2ray_protocol:
        return QStringLiteral("v2ray_protocol");
    case ProtocolType::openconnect_protocol:
        return QStringLiteral("openconnect_protocol");
    case ProtocolType::singbox_protocol:
        return QStringLiteral("singbox_protocol");
    case ProtocolType::mieru_protocol:
        return QStringLiteral("mieru_protocol");
    case ProtocolType::naive_protocol:
        return QStringLiteral("naive_protocol");
    case ProtocolType::ww_protocol:
        return QStringLiteral("ww_protocol");
    case ProtocolType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString wireName(ReqStatus value)
{
    // FAILED breaks out, so it and any out-of-range value both yield "FAILED".
    switch (value) {
    case ReqStatus::INITIAL:
        return QStringLiteral("INITIAL");
    case ReqStatus::LOADING:
        return QStringLiteral("LOADING");
    case ReqStatus::SUCCESS:
        return QStringLiteral("SUCCESS");
    case ReqStatus::FAILED:
        break;
    }
    return QStringLiteral("FAILED");
}

QString wireName(InterfaceAdapterMode value)
{
    // Two-way test: anything that is not PROXY is written as "TUNNEL".
    return value == InterfaceAdapterMode::PROXY ? QStringLiteral("PROXY") : QStringLiteral("TUNNEL");
}

QString wireName(AppButtonType value)
{
    // Anything that is not NORMAL is written as "FORGOT_PASSWORD".
    return value == AppButtonType::NORMAL ? QStringLiteral("NORMAL") : QStringLiteral("FORGOT_PASSWORD");
}

QString debugText(ProtocolType value)
{
    // E.g. ProtocolType::mieru_protocol gives "ProtocolType.mieru_protocol".
    return QStringLiteral("ProtocolType.") + wireName(value);
}

QString debugText(ReqStatus value)
{
    return QStringLiteral("ReqStatus.") + wireName(value);
}

QString debugText(InterfaceAdapterMode value)
{
    return QStringLiteral("InterfaceAdapterMode.") + wireName(value);
}

QString debugText(AppButtonType value)
{
    return QStringLiteral("AppButtonType.") + wireName(value);
}

std::ostream &operator<<(std::ostream &out, ProtocolType value)
{
    // The text is converted to UTF-8 via toStdString before streaming.
    return out << debugText(value).toStdString();
}

std::ostream &operator<<(std::ostream &out, ReqStatus value)
{
    return out << debugText(value).toStdString();
}

std::ostream &operator<<(std::ostream &out, InterfaceAdapterMode value)
{
    return out << debugText(value).toStdString();
}

std::ostream &operator<<(std::ostream &out, AppButtonType value)
{
    return out << debugText(value).toStdString();
}

} // namespace velmorant
