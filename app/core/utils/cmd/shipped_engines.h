// The engines the build shipped and the SHA-256 of each, compiled in: the
// bytes an engine must have to be started as root. The table is made at build
// time from the files themselves (cmake/shipped_engines.cmake), so no record a
// program of the user's can rewrite (the settings) decides what is trusted.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace velmorant {

struct ShippedEngine {
    const char *name;   // its file name in the engine folder
    const char *sha256; // hexadecimal
};

// Every shipped engine, in the build's order.
std::span<const ShippedEngine> shippedEngines();

// The digest (raw bytes) of the shipped engine of that file name; none when
// the build shipped no such engine.
inline std::optional<QByteArray> shippedEngineDigest(const QString &name)
{
    for (const ShippedEngine &engine : shippedEngines())
        if (name == QLatin1String(engine.name))
            return QByteArray::fromHex(engine.sha256);
    return std::nullopt;
}

} // namespace velmorant
