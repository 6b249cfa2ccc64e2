// The three DNS presets the user chooses from, and the resolver each one uses.
#pragma once

#include "core/plugin_port/v2ray/v2ray_core_config.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// The hosts entry the filtering presets carry: a mirror domain answered as the
// public domain it stands for. A setting; the defaults serve unless replaced.
struct DnsHostsPair {
    std::string mirror = "googleapis.cn";
    std::string target = "googleapis.com";
};
DnsHostsPair dnsHostsPair();
void setDnsHostsPair(DnsHostsPair pair);
// The hosts map of the filtering presets, built from the current pair.
json::Json hostsTable();

struct DnsPreset {
    QString name;                   // translated display name
    std::optional<v2ray::Dns> dns;  // none: no filtering
};

// Turns a translation key into the text of the current interface language.
using Translate = std::function<QString(const QString &key)>;

// The presets in their fixed order ("none", "blockMalware", "blockAdultContent"),
// built afresh with the names in the current language.
std::vector<DnsPreset> getDns(const Translate &translate);

// The preset index a stored selection names; anything but "0", "1" or "2" is 0.
int dnsPresetIndex(const QString &selectedDns);

// The DNS section of one preset (by index), built alone; none for "none".
std::optional<v2ray::Dns> presetDns(int index);

// The resolver of the selected preset: its first server, else 1.1.1.3 under
// child protection and 8.8.8.8 otherwise.
QString getSelectedDnsAddress(const QString &selectedDns, bool isChildProtectionEnabled);

// The user's preset choice as stored; "0" while the settings store is not open
// (configurations are also written while a dashboard is read, before it opens).
QString currentDnsSelection();
// The resolver of the current choice under the current child-protection switch.
QString getSelectedDnsAddress();

} // namespace velmorant
