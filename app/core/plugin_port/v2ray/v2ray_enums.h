// The Xray enumerations with their wire texts and text look-ups.
#pragma once

#include "core/json/wire_enum.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmorant::v2ray {

// Outbound protocols.
enum class Protocol { vless, vmess, freedom, trojan, socks, shadowsocks, http, dns };

// VLESS user encryption; `auto_` is the engine's "auto".
enum class Encryption { none = 0, aes_128_gcm = 1, chacha20_poly1305 = 2, auto_ = 3, zero = 5 };

enum class Flow { none, xtls_rprx_vision, xtls_rprx_vision_udp443 };

// Stream networks; `http` travels as "h2".
enum class Transport { tcp, kcp, ws, http, grpc, blank, quic };

// Stream and user security; `auto_` is the engine's "auto".
enum class Security { none, auto_, tls, reality, xtls, blank };

enum class FingerPrint {
    none = 0,
    chrome = 1,
    firefox = 2,
    safari = 3,
    ios = 4,
    android = 5,
    edge = 6,
    a360 = 7,
    qq = 8,
    random = 9,
    randomized = 11,
};

// "none", "aes-128-gcm", "chacha20-poly1305", "auto", "zero"; anything else none.
Encryption encryptionWithVal(const std::optional<std::string> &text);
// "tcp", "kcp", "ws", "http" or "h2", "grpc", "quic"; anything else blank.
Transport transportWithVal(const std::optional<std::string> &text);
// "none", "tls", "auto", "reality", "xtls"; anything else blank.
Security securityWithVal(const std::optional<std::string> &text);
// The fingerprint names, "none" included; anything else none.
FingerPrint fingerPrintWithVal(const std::optional<std::string> &text);

} // namespace velmorant::v2ray

namespace velmorant::json {

template <>
struct WireNames<v2ray::Protocol> {
    using P = v2ray::Protocol;
    static constexpr std::array<std::pair<P, std::string_view>, 8> values{{
        {P::vless, "vless"},
        {P::vmess, "vmess"},
        {P::freedom, "freedom"},
        {P::trojan, "trojan"},
        {P::socks, "socks"},
        {P::shadowsocks, "shadowsocks"},
        {P::http, "http"},
        {P::dns, "dns"},
    }};
};

template <>
struct WireNames<v2ray::Encryption> {
    using E = v2ray::Encryption;
    static constexpr std::array<std::pair<E, std::string_view>, 5> values{{
        {E::none, "none"},
        {E::aes_128_gcm, "aes-128-gcm"},
        {E::chacha20_poly1305, "chacha20-poly1305"},
        {E::auto_, "auto"},
        {E::zero, "zero"},
    }};
};

template <>
struct WireNames<v2ray::Flow> {
    using F = v2ray::Flow;
    static constexpr std::array<std::pair<F, std::string_view>, 3> values{{
        {F::none, ""},
        {F::xtls_rprx_vision, "xtls-rprx-vision"},
        {F::xtls_rprx_vision_udp443, "xtls-rprx-vision-udp443"},
    }};
};

template <>
struct WireNames<v2ray::Transport> {
    using T = v2ray::Transport;
    static constexpr std::array<std::pair<T, std::string_view>, 7> values{{
        {T::tcp, "tcp"},
        {T::kcp, "kcp"},
        {T::ws, "ws"},
        {T::http, "h2"},
        {T::grpc, "grpc"},
        {T::blank, ""},
        {T::quic, "quic"},
    }};
};

template <>
struct WireNames<v2ray::Security> {
    using S = v2ray::Security;
    static constexpr std::array<std::pair<S, std::string_view>, 6> values{{
        {S::none, "none"},
        {S::auto_, "auto"},
        {S::tls, "tls"},
        {S::reality, "reality"},
        {S::xtls, "xtls"},
        {S::blank, ""},
    }};
};

template <>
struct WireNames<v2ray::FingerPrint> {
    using F = v2ray::FingerPrint;
    static constexpr std::array<std::pair<F, std::string_view>, 11> values{{
        {F::none, ""},
        {F::chrome, "chrome"},
        {F::firefox, "firefox"},
        {F::safari, "safari"},
        {F::ios, "ios"},
        {F::android, "android"},
        {F::edge, "edge"},
        {F::a360, "360"},
        {F::qq, "qq"},
        {F::random, "random"},
        {F::randomized, "randomized"},
    }};
};

} // namespace velmorant::json
