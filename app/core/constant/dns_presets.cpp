/*
 * Builds the DNS presets (none, malware blocking and adult-content blocking) as v2ray DNS
 * settings, and maps a stored selection to a preset and a server address. The hosts pair lives in
 * one function-local static: setDnsHostsPair replaces it and each hostsTable call reads it. A
 * preset built before a change therefore keeps the old table.
 */
#include "core/constant/dns_presets.h"

#include "core/config/local_storage.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"

namespace velmorant {

namespace {

DnsHostsPair &hostsPairSetting()
{
    // Initialized on first use and empty until setDnsHostsPair is called.
    static DnsHostsPair pair;
    return pair;
}

} // namespace

json::Json hostsTable()
{
    const DnsHostsPair pair = dnsHostsPair();
    // For mirror "a.example" and target "b.example" this gives {"domain:a.example": "b.example"}.
    return json::Json{{"domain:" + pair.mirror, pair.target}};
}

DnsHostsPair dnsHostsPair() { return hostsPairSetting(); }

void setDnsHostsPair(DnsHostsPair pair) { hostsPairSetting() = std::move(pair); }

std::vector<DnsPreset> getDns(const Translate &translate)
{
    using v2ray::Dns;
    using v2ray::DnsServer;
    using v2ray::DnsServerType;

    Dns malware;
    malware.hosts = hostsTable();
    malware.servers = std::vector<DnsServer>{{"1.1.1.1", std::nullopt, DnsServerType::ADDRESS}};

    Dns adult;
    adult.hosts = hostsTable();
    adult.servers = std::vector<DnsServer>{{"1.1.1.3", true, DnsServerType::ITEM}};
    adult.queryStrategy = "UseIP";

    // The order is the index space of dnsPresetIndex: 0 is none, 1 malware, 2 adult.
    return {
        {translate(QStringLiteral("none")), std::nullopt},
        {translate(QStringLiteral("blockMalware")), std::move(malware)},
        {translate(QStringLiteral("blockAdultContent")), std::move(adult)},
    };
}

// Exact text only: "1" maps to 1 and "2" to 2; anything else, including "" or " 1", maps to 0.
int dnsPresetIndex(const QString &selectedDns)
{
    // A stored value the DNS screen never writes must not break every connect.
    if (selectedDns == QLatin1String("1"))
        return 1;
    if (selectedDns == QLatin1String("2"))
        return 2;
    return 0;
}

QString getSelectedDnsAddress(const QString &selectedDns, bool isChildProtectionEnabled)
{
    // An identity translation is enough, since only the addresses are read.
    const std::vector<DnsPreset> presets = getDns([](const QString &key) { return key; });
    const DnsPreset &preset = presets.at(static_cast<std::size_t>(dnsPresetIndex(selectedDns)));
    if (preset.dns && preset.dns->servers && !preset.dns->servers->empty()
        && !preset.dns->servers->front().address.empty())
        return QString::fromStdString(preset.dns->servers->front().address);
    return isChildProtectionEnabled ? QStringLiteral("1.1.1.3") : QStringLiteral("8.8.8.8");
}

QString currentDnsSelection()
{
    // Before init has set prefs, the selection reads as "0".
    return LocalStorageProvider::prefs ? SharedStore::getSelectedDns() : QStringLiteral("0");
}

QString getSelectedDnsAddress()
{
    return getSelectedDnsAddress(currentDnsSelection(), isChildProtectionEnabled());
}

} // namespace velmorant
