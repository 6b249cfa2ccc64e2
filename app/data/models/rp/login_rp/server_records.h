// The dashboard's server list: protocol groups, their countries and servers,
// and the internet providers.
#pragma once

#include "core/constant/enums.h"
#include "core/json/field_table.h"
#include "core/utils/shared_optional.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "data/models/rp/login_rp/config.h"
#include "data/models/rp/login_rp/v2ray_link_model.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// An internet provider of the dashboard and of the user's choice.
struct ISP {
    std::optional<std::string> iconCode{};
    std::optional<json::Json> langs{}; // language code → provider name

    json::Json toJson() const;
    static ISP fromJson(const json::Json &j);
};

// The share link of an Xray server's authorization text, by the first of the
// prefixes "vless", "vmess", "trojan", "http", "socks", "shadowsocks" that
// begins it (so "https" goes to the SOCKS and HTTP parser). None for a text
// without a known prefix or one its parser refuses (no throw).
std::optional<V2rayLinkModel> parseAuthorizationLink(const std::string &authorization);

// What the servers read under one scope share: the plug-in servers' default
// engine layout, and the DNS section and routes of the sing-box servers'
// default layout, each built once with the settings of that moment.
struct ServerLayouts {
    std::shared_ptr<const singbox::SingBoxCoreConfig> plugin;
    singbox::SingLayoutParts sing;
};

// While one lives (the outermost of nested ones), the servers read share the
// scope's layouts; each server copies a part when its own is changed.
class ServerReadScope {
public:
    ServerReadScope();
    // Sharing `layouts` with the other scopes given them: a read spread over
    // turns of the loop, a scope a turn.
    explicit ServerReadScope(std::shared_ptr<ServerLayouts> layouts);
    ~ServerReadScope();
    ServerReadScope(const ServerReadScope &) = delete;
    ServerReadScope &operator=(const ServerReadScope &) = delete;

private:
    friend struct VpnService;
    ServerReadScope *m_outer;
    std::shared_ptr<ServerLayouts> m_layouts;
};

// One server. A copy shares the large parts (the authorization, the routing
// rules, a sing-box configuration) until one of the two changes them; a deep
// copy (deepCopy) has an engine configuration of its own.
struct VpnService {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> type{};
    std::optional<std::string> ipType{};
    std::optional<int> isRecommended{};
    std::optional<int> index{};
    std::optional<int> ping{};
    std::optional<std::string> address{};
    // A share link, a configuration object, or "user:password"; any JSON value.
    // Copies share it until one changes it: a whole configuration may be
    // tens of megabytes, and the record is copied as it is chosen.
    SharedOptional<json::Json> authorizationString{};
    Config config{}; // the engine configuration, built by the reader
    std::optional<std::string> username{}; // OpenConnect, derived from the authorization
    std::optional<std::string> password{}; // OpenConnect, derived from the authorization
    std::optional<std::string> statusColor{};
    std::optional<ProtocolType> protocolType{};
    std::optional<std::string> iconPath{};
    std::optional<std::string> code{};
    std::optional<bool> memoryLimit{};
    std::optional<bool> isReadyToApply{};
    std::optional<bool> needToSendTrafficUsage{};
    std::optional<json::Json> countryNameTranslations{};
    std::optional<json::Json> isps{};     // provider icon code → suits
    std::optional<json::Json> testIsps{}; // provider icon code → tested by the fastest-server search
    std::optional<json::Json> ipTypeTranslations{}; // read, never written
    std::optional<json::Json> statusColorTranslations{};
    std::optional<json::Json> tags{};

    // The country's icon path, code and name translations, when given, take
    // the place of the server's own. Throws json::JsonTypeError for a value of
    // the wrong type; a failure while building the engine configuration is
    // printed and leaves it as far as it got.
    static VpnService fromJson(const json::Json &j, const std::optional<std::string> &iconPath = std::nullopt,
                               const std::optional<std::string> &code = std::nullopt,
                               const std::optional<json::Json> &countryNameTranslations = std::nullopt);
    // The same from an entry given up: its authorization (a whole sing-box
    // configuration, most of a large dashboard) is moved into the record.
    static VpnService fromJson(json::Json &&j, const std::optional<std::string> &iconPath = std::nullopt,
                               const std::optional<std::string> &code = std::nullopt,
                               const std::optional<json::Json> &countryNameTranslations = std::nullopt);
    json::Json toJson() const;

    // Written, encoded, decoded and read back with this server's country values.
    VpnService deepCopy() const;

private:
    // `given`, when not null, is `j` itself, its authorization to be moved.
    static VpnService read(const json::Json &j, json::Json *given, const std::optional<std::string> &iconPath,
                           const std::optional<std::string> &code,
                           const std::optional<json::Json> &countryNameTranslations);
    void buildEngineConfig(const std::optional<std::string> &protocolText);
    void buildXrayConfig();
    void buildSingBoxConfig();
};

// The servers of one country within a protocol group.
struct CountryServices {
    std::optional<std::string> id{};
    std::optional<std::string> code{}; // three-letter country code
    std::optional<std::string> name{};
    std::optional<std::string> icon{};
    std::optional<std::string> iconPath{};
    std::optional<json::Json> countryNameTranslations{};
    // Absent: no list. Copies of the country share the list until one changes
    // it: the selected group is a copy of the dashboard's, and a large one's
    // thousands of servers are then held once.
    SharedOptional<std::vector<VpnService>> servers{};

    // Leaves out servers without authorization or protocol type, and servers
    // that fail to read (printed by their identifier only).
    static CountryServices fromJson(const json::Json &j);
    json::Json toJson() const;
    json::Json fieldsJson() const; // without its servers
};

// One protocol group.
struct Protocols {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<int> index{};
    std::optional<std::string> icon{};
    std::optional<std::string> iconPath{};
    std::optional<std::vector<CountryServices>> countries{}; // absent: no list

    static Protocols fromJson(const json::Json &j);
    json::Json toJson() const;
    json::Json fieldsJson() const; // without its countries
};

// The server list's readers in parts (the dashboard reader's steps), the same
// as Protocols::fromJson and CountryServices::fromJson read it whole.
namespace server_list {
// A group with an empty country list when it has one (checked to be a list).
Protocols groupHead(const json::Json &group);
// A country with an empty server list when it has one (checked to be a list).
CountryServices countryHead(const json::Json &country);
// One element of the country's "servers", left out as CountryServices::fromJson leaves it out.
void readServer(CountryServices &country, const json::Json &server);
// The same from an element given up: its configuration is moved into the record.
void readServer(CountryServices &country, json::Json &&server);
// A failure of a group's country as Protocols::fromJson reports it.
json::JsonTypeError countryError(const json::JsonTypeError &error);
} // namespace server_list

// Tells of the icon path of each group and country read, so that the icons
// are fetched before a screen shows them (the composition root follows it).
// Started and left: the reader neither waits for a follower nor sees its
// failure, so a follower must not throw.
class ServerListNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void iconPathRead(const QString &iconPath);
};
ServerListNotifier *serverListNotifier();

// A country with at least one server: the only kind that is listed or selected.
bool hasServers(const CountryServices &country);
// The country's servers; an empty list when it has none.
const std::vector<VpnService> &serversOf(const CountryServices &country);
// The first server of the group's first country that has servers; null when none has.
const VpnService *firstServerOf(const Protocols &protocol);

} // namespace velmorant
