/*
 * Holds the DNS presets. A process-wide hosts pair feeds the hosts table of both filtering
 * presets, and presetDns builds a preset by index. The selection stored in settings maps through
 * dnsPresetIndex to a preset, whose first server is the reported resolver.
 */
#include "core/plugin_port/dns_presets.h"

#include "core/config/local_storage.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"

namespace velmorant {

namespace {

DnsHostsPair &hostsPairSetting()
{
    // Created on first use with the struct's default domains, then replaced only by
    // setDnsHostsPair.
    static DnsHostsPair pair;
    return pair;
}

} // namespace

json::Json hostsTable()
{
    const DnsHostsPair pair = dnsHostsPair();
    // With the defaults this is {"domain:googleapis.cn": "googleapis.com"}.
    return json::Json{{"domain:" + pair.mirror, pair.target}};
}

DnsHostsPair dnsHostsPair()
{
    return hostsPairSetting();
}

void setDnsHostsPair(DnsHostsPair pair)
{
    hostsPairSetting() = std::move(pair);
}

std::optional<v2ray::Dns> presetDns(int index)
{
    using v2ray::Dns;
    using v2ray::DnsServer;
    using v2ray::DnsServerType;

    Dns dns;
    // Indexes follow getDns's order: 1 and 2 filter, while 0 and any other index mean no DNS
    // section.
    switch (index) {
    case 1:
        dns.hosts = hostsTable();
        dns.servers = std::vector<DnsServer>{{"1.1.1.1", std::nullopt, DnsServerType::ADDRESS}};
        return dns;
    case 2:
        dns.hosts = hostsTable();
        dns.servers = std::vector<DnsServer>{{"1.1.1.3", true, DnsServerType::ITEM}};
        dns.queryStrategy = "UseIP";
        return dns;
    default:
        return std::nullopt;
    }
}

std::vector<DnsPreset> getDns(const Translate &translate)
{
    return {
        {translate(QStringLiteral("none")), presetDns(0)},
        {translate(QStringLiteral("blockMalware")), presetDns(1)},
        {translate(QStringLiteral("blockAdultContent")), presetDns(2)},
    };
}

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
    const std::optional<v2ray::Dns> dns = presetDns(dnsPresetIndex(selectedDns));
    if (dns && dns->servers && !dns->servers->empty() && !dns->servers->front().address.empty())
        return QString::fromStdString(dns->servers->front().address);
    return isChildProtectionEnabled ? QStringLiteral("1.1.1.3") : QStringLiteral("8.8.8.8");
}

QString currentDnsSelection()
{
    // Without the settings store no selection is read, and the no-filter value is used.
    return LocalStorageProvider::prefs ? SharedStore::getSelectedDns() : QStringLiteral("0");
}

QString getSelectedDnsAddress()
{
    return getSelectedDnsAddress(currentDnsSelection(), isChildProtectionEnabled());
}

} // namespace velmorant
