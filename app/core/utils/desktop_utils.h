// Desktop-side helpers shared by the configuration and connection code.
#pragma once

#include <QString>

#include <optional>

namespace velmorant {

// The engine folder: the stored integration path, else the current working directory.
QString getCurrentExeDir();
// The folder of the sing-box rule-set files: the stored integration path and "/"
// (no fallback: an empty path gives "/").
QString getSingSrsPath();
// True when the stored interface language is written right to left.
bool isLanguageRTL();
// The icon asset of a device in the device list.
QString getOSImage(const std::optional<QString> &deviceName, const std::optional<QString> &deviceSystem);

} // namespace velmorant
