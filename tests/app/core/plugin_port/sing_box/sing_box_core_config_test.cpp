/*
 * Tests how SingBoxCoreConfig reads a sing-box configuration tree and writes it back in two forms.
 * The stored form (forRunning false) reproduces what was read. The run form, the default of
 * toJson(), also passes the DNS section and the route through V2ConfigInjector's domain-rule
 * hooks. The cases cover absent lists, entries of unknown type, and the customOutbounds and
 * customRoute texts, which stay strings for storage and are parsed only for running. They also
 * cover the isFullConfig write, failures passed on from the section readers, deep copies, and the
 * check that runText equals json::write over toJson.
 */
#include "core/plugin_port/sing_box/inbound/direct_inbound.h"
#include "core/plugin_port/sing_box/sing_box_core_config.h"
#include "core/plugin_port/sing_box/sing_config_style.h"
#include "core/json/write.h"
#include "core/plugin_port/v2ray/v2_config_injector.h"
#include "app/core/plugin_port/sing_box/round_trip.h"
#include "support/outcome.h"

#include <gtest/gtest.h>

using namespace velmorant::singbox;
using velmorant::V2ConfigInjector;
using velmorant::json::JsonTypeError;
using velmorant::singbox::testing::errorOf;
using velmorant::singbox::testing::roundTrip;

// For running, the writer passes the DNS section and the route through the
// injector's domain-rule hooks; the expectations apply the same hooks.

namespace {

// A server-style tree with every section the reader handles. Both its DNS section and its route
// carry a rules list, which the run form needs, since a route without one makes toJson throw. The
// direct inbound's empty override_address lets CopiesAreIndependent see a change made to a copy.
const Json server = Json::parse(R"({
    "dns": {"servers": [{"tag": "dns-remote", "address": "tcp://8.8.8.8", "detour": "proxy"}],
            "rules": [{"outbound": "any", "server": "dns-remote"}], "independent_cache": false},
    "inbounds": [{"type": "direct", "tag": "c-0-mapping-3", "override_address": "", "override_port": 2013,
                  "listen": "127.0.0.1", "listen_port": 10803}],
    "outbounds": [{"type": "vless", "tag": "proxy", "server": "vl.example.com", "server_port": 443, "uuid": "id"},
                  {"type": "direct", "tag": "direct"}, {"type": "dns", "tag": "dns-out"}],
    "route": {"rules": [{"port": [53], "outbound": "dns-out"}], "final": "proxy", "auto_detect_interface": true},
    "experimental": {"cache_file": {"enabled": true, "path": "cache.db"}},
    "log": {"level": "info"}
})");

// Parses and reads in one step. A malformed text escapes as Json::parse_error, and a section
// failure escapes as the reader's own exception, which ReaderPassesSectionFailuresOn relies on.
SingBoxCoreConfig read(const char *text)
{
    return SingBoxCoreConfig::fromJson(Json::parse(text));
}

} // namespace

TEST(SingBoxCoreConfig, AServerConfigurationReadsAndWritesBackInBothForms)
{
    // Builds an expected run form by applying the same two injector calls the writer uses, with
    // false as the route call's second argument.
    const auto withHooks = [](Json expected) {
        expected["dns"] = V2ConfigInjector::injectSingBoxDnsDomainRuleSet(expected["dns"]);
        expected["route"] = V2ConfigInjector::injectSingBoxDomainRuleSet(expected["route"], false);
        return expected;
    };
    const SingBoxCoreConfig config = SingBoxCoreConfig::fromJson(server);
    // The stored form is what was read; the domain rules belong to the run form.
    EXPECT_EQ(config.toJson({.forRunning = false}).dump(), server.dump());
    const Json runForm = withHooks(server);
    // toJson() with no options is the run form, so it must equal the tree with the hooks'
    // additions.
    EXPECT_EQ(config.toJson().dump(), runForm.dump());
    // Reading a run form and writing it for running again applies the hooks a second time. The
    // expectation is therefore withHooks applied twice, not the first run form, and the hooks are
    // not assumed to leave their own output unchanged.
    EXPECT_EQ(SingBoxCoreConfig::fromJson(runForm).toJson().dump(), withHooks(runForm).dump());
}

TEST(SingBoxCoreConfig, ListsAndSections)
{
    // The stored form: the run form would add the default route.
    EXPECT_EQ(read(R"({"inbounds":[],"outbounds":[]})").toJson({.forRunning = false}).dump(), R"({"outbounds":[]})");
    // outbounds is always written, as null when it was absent. inbounds is left out both when it
    // is absent and when it is an empty list.
    EXPECT_EQ(read("{}").toJson({.forRunning = false}).dump(), R"({"outbounds":null})");
    // Only a log section is given, so neither list is read and both stay nullopt.
    const SingBoxCoreConfig absent = read(R"({"log":{"level":"warn","timestamp":true,"output":"x"}})");
    EXPECT_FALSE(absent.inbounds.has_value());
    EXPECT_FALSE(absent.outbounds.has_value());
    // The written log keeps only its level; the timestamp and output fields given here do not come
    // back.
    EXPECT_EQ(absent.toJson({.forRunning = false}).dump(), R"({"outbounds":null,"log":{"level":"warn"}})");
    // A default SingLog writes an empty object, so its unset fields are omitted rather than
    // written as null.
    EXPECT_EQ(SingLog().toJson().dump(), "{}");
    // The written field order comes from the record, not from the input: enabled, store_fake_ip,
    // path, cache_id.
    EXPECT_EQ(roundTrip<SingCacheFile>(R"({"path":"p","cache_id":"c","store_fake_ip":true,"enabled":true})"),
              R"({"enabled":true,"store_fake_ip":true,"path":"p","cache_id":"c"})");
    // Entries of unknown types stay in the list and are written as null.
    EXPECT_EQ(read(R"({"outbounds":[{"type":"anytls"},{"type":"dns","tag":"dns-out"}],"inbounds":[{"type":"naive"}]})")
                  .toJson({.forRunning = false})
                  .dump(),
              R"({"inbounds":[null],"outbounds":[null,{"type":"dns","tag":"dns-out"}]})");
    // Entries whose records double as nested objects keep their type, so they read back.
    // The naive plug-in's record is its own configuration, which has no type either.
    const char *sharedRecords =
        R"({"inbounds":[{"type":"tls","server_name":"a.example"},{"type":"multiplex","enabled":true},{"type":"multiplex"}],)"
        R"("outbounds":[{"type":"naive","proxy":"https://u@h.example:443"},{"type":"tls","server_name":"b.example"},{"type":"multiplex"}]})";
    // Written in the stored form, these entries keep their type field alongside their other
    // fields.
    const std::string stored = read(sharedRecords).toJson({.forRunning = false}).dump();
    EXPECT_EQ(
        stored,
        R"({"inbounds":[{"type":"tls","server_name":"a.example"},{"type":"multiplex","enabled":true},{"type":"multiplex"}],)"
        R"("outbounds":[{"type":"naive","proxy":"https://u@h.example:443"},{"type":"tls","server_name":"b.example"},{"type":"multiplex"}]})");
    EXPECT_EQ(read(stored.c_str()).toJson({.forRunning = false}).dump(), stored);
    // ... and read back as such, so a stored configuration keeps its place in the holder.
    EXPECT_EQ(
        read(R"({"inbounds":[null],"outbounds":[null,{"type":"dns","tag":"dns-out"}]})").toJson({.forRunning = false}).dump(),
        R"({"inbounds":[null],"outbounds":[null,{"type":"dns","tag":"dns-out"}]})");
}

TEST(SingBoxCoreConfig, StandInTextsStayTextsInStorageAndAreDecodedForRunning)
{
    SingBoxCoreConfig config;
    config.customOutbounds = R"([{"type":"direct","tag":"direct"}])";
    config.customRoute = R"({"rules":[],"final":"direct"})";
    // A typed route set next to customRoute does not appear in either written form: customRoute
    // takes its place.
    config.route = SingRoute::fromJson(Json::parse(R"({"final":"ignored"})"));

    // Stored, the custom texts stay JSON strings under their own keys. outbounds is null because
    // the typed list is unset.
    const Json stored = config.toJson({.forRunning = false});
    EXPECT_EQ(
        stored.dump(),
        R"({"customOutbounds":"[{\"type\":\"direct\",\"tag\":\"direct\"}]","outbounds":null,"customRoute":"{\"rules\":[],\"final\":\"direct\"}"})");
    // Reading the stored form restores both texts verbatim and leaves the typed outbounds unset.
    const SingBoxCoreConfig back = SingBoxCoreConfig::fromJson(stored);
    EXPECT_EQ(back.customOutbounds, config.customOutbounds);
    EXPECT_EQ(back.customRoute, config.customRoute);
    EXPECT_FALSE(back.outbounds.has_value());

    // For running, customOutbounds is parsed into outbounds and customRoute into route, and the
    // latter goes through the route hook. No dns key appears because the dns section is unset.
    EXPECT_EQ(config.toJson(),
              (Json{{"outbounds", Json::parse(*config.customOutbounds)},
                    {"route", V2ConfigInjector::injectSingBoxDomainRuleSet(Json::parse(*config.customRoute), false)}}));
    config.customRoute = R"({"final":"direct"})";
    EXPECT_THROW(config.toJson(), std::logic_error); // no rules list to put the domain rules in
}

TEST(SingBoxCoreConfig, WholeConfigurationIsItsTextDecoded)
{
    SingBoxCoreConfig config;
    // With isFullConfig, customOutbounds holds a whole configuration object. The written tree is
    // that object alone, so the typed log set next does not show.
    config.customOutbounds = R"({"outbounds":[{"type":"direct"}],"log":{"disabled":true}})";
    config.log = SingLog::fromJson(Json::parse(R"({"level":"debug"})"));
    EXPECT_EQ(config.toJson({.isFullConfig = true}).dump(),
              R"({"outbounds":[{"type":"direct"}],"log":{"disabled":true}})");

    // A full-config write with no customOutbounds text throws logic_error.
    EXPECT_THROW(SingBoxCoreConfig().toJson({.isFullConfig = true}), std::logic_error);
    config.customOutbounds = "[]";
    // A full-config text must decode to an object; an array raises JsonTypeError.
    EXPECT_THROW(config.toJson({.isFullConfig = true}), JsonTypeError);
}

TEST(SingBoxCoreConfig, BadStandInTextsFailOnlyTheRunForm)
{
    SingBoxCoreConfig config;
    config.customOutbounds = "{not json";
    // Custom texts are parsed only for running. Malformed JSON fails the run form with
    // Json::parse_error, while the stored form just keeps the string.
    EXPECT_THROW(config.toJson(), Json::parse_error);
    EXPECT_NO_THROW(config.toJson({.forRunning = false}));
    config.customOutbounds = R"({"type":"direct"})";
    // For running, customOutbounds must decode to an array; an object fails with JsonTypeError.
    EXPECT_THROW(config.toJson(), JsonTypeError);
    config.customOutbounds.reset();
    config.customRoute = "[]";
    // customRoute must decode to an object; an array fails with JsonTypeError.
    EXPECT_THROW(config.toJson(), JsonTypeError);
}

TEST(SingBoxCoreConfig, ReaderPassesSectionFailuresOn)
{
    // An entry without a recognized type fails with a message that appends the entry's dump
    // directly after the text.
    EXPECT_EQ(errorOf([] { read(R"({"outbounds":[{"tag":"proxy"}]})"); }),
              R"(Singbox Outbound type is null or not valid{"tag":"proxy"})");
    EXPECT_EQ(errorOf([] { read(R"({"inbounds":[{"listen_port":1}]})"); }),
              R"(Singbox inbound type is null or not valid{"listen_port":1})");
    // Each text puts a wrong JSON type in one section: a non-array list, a string entry, a
    // non-string custom text, a non-object dns, a non-string log level and a non-object
    // cache_file.
    for (const char *text : {R"({"inbounds":{}})", R"({"outbounds":["direct"]})", R"({"customRoute":{}})",
                             R"({"dns":[]})", R"({"log":{"level":1}})", R"({"experimental":{"cache_file":true}})"})
        EXPECT_THROW(read(text), JsonTypeError) << text;
}

TEST(SingBoxCoreConfig, CopiesAreIndependent)
{
    const SingBoxCoreConfig original = SingBoxCoreConfig::fromJson(server);
    SingBoxCoreConfig copy = original;
    // The copy's first inbound must be a DirectInbound, since the server tree's only inbound is of
    // type direct.
    auto *direct = dynamic_cast<DirectInbound *>(copy.inbounds->front().get());
    ASSERT_NE(direct, nullptr);
    // Editing the copy's entry and shortening its list must leave the original's output unchanged.
    // The test thus expects copying to duplicate the entries behind the pointers rather than share
    // them.
    direct->overrideAddress = "203.0.113.5";
    copy.outbounds->pop_back();
    // The reference text is written from a fresh read, not from original, so a change that leaked
    // into original would show.
    const std::string written = SingBoxCoreConfig::fromJson(server).toJson().dump();
    EXPECT_EQ(original.toJson().dump(), written);
    EXPECT_NE(copy.toJson().dump(), written);
}

using velmorant::testing::outcome;

// The running text is written from the records where it can be; whichever way
// a configuration takes, its text is the running tree's.
TEST(SingBoxCoreConfig, RunTextIsTheRunningTreeWritten)
{
    std::vector<SingBoxCoreConfig> configs;
    configs.push_back(SingBoxCoreConfig::fromJson(server)); // entries read with their types
    // The client layouts with and without the plugin.
    configs.push_back(SingConfigStyle::buildSingBoxConfig(true));
    configs.push_back(SingConfigStyle::buildSingBoxConfig(false));
    // The Xray DNS companion, extended below with entries built in code, then copied into
    // variants.
    SingBoxCoreConfig companion = SingConfigStyle::buildSingBoxForV2rayDns();
    // Built in code: the listen fields merge into the inbound's own ("sniff" is in both).
    companion.inbounds->push_back(std::make_unique<TunInbound>(getTunConfig(false)));
    companion.inbounds->push_back(std::make_unique<MixedInbound>(getMixedInbound()));
    // A default-constructed base inbound.
    companion.inbounds->push_back(std::make_unique<SingInbound>());
    // A null outbound entry, which both ways of writing must treat alike.
    companion.outbounds->push_back(nullptr);
    // Copied into the list, so companion stays unchanged for the variants built from it below.
    configs.push_back(SingBoxCoreConfig(companion));
    SingBoxCoreConfig noServers(companion);
    // Each variant drops one piece: the DNS servers, the route rules, or the route and DNS
    // sections together.
    noServers.dns->servers.reset();
    configs.push_back(SingBoxCoreConfig(noServers));
    SingBoxCoreConfig noRules(companion);
    noRules.route->rules.reset();
    configs.push_back(SingBoxCoreConfig(noRules));
    SingBoxCoreConfig noRoute(companion);
    noRoute.route.reset();
    noRoute.dns.reset();
    configs.push_back(SingBoxCoreConfig(noRoute));
    SingBoxCoreConfig custom(companion);
    custom.customOutbounds = R"([{"type":"direct","tag":"direct"}])";
    custom.customRoute = R"({"rules":[],"final":"direct"})";
    configs.push_back(SingBoxCoreConfig(custom));
    // Custom route texts with no rules array, with rules that are not an array, and with a text
    // that is not an object at all.
    for (const char *route : {R"({"final":"direct"})", R"({"rules":{}})", "[]"}) {
        custom.customRoute = route;
        configs.push_back(SingBoxCoreConfig(custom));
    }
    // A default configuration with every section unset.
    configs.emplace_back();

    // Every configuration is written with isPlugin off and on, and each time runText's outcome
    // must equal that of json::write over toJson.
    for (std::size_t i = 0; i < configs.size(); ++i)
        for (const bool plugin : {false, true})
            EXPECT_EQ(outcome([&] { return configs[i].runText({.isPlugin = plugin}); }),
                      outcome([&] { return velmorant::json::write(configs[i].toJson({.isPlugin = plugin})); }))
                << "config " << i;

    // Failing sections fail the same way.
    SingBoxCoreConfig noDnsRules(companion);
    // With its DNS rules list removed, the companion's run text must throw logic_error.
    noDnsRules.dns->rules.reset();
    EXPECT_THROW(static_cast<void>(noDnsRules.runText({})), std::logic_error);
}
