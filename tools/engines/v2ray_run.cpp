#include "v2ray_run.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

bool isGeoReference(const Json &entry)
{
    if (!entry.is_string())
        return false;
    const std::string text = entry.get<std::string>();
    return text.rfind("geoip:", 0) == 0 || text.rfind("geosite:", 0) == 0 || text.rfind("ext:", 0) == 0;
}

// The geo data files are not packaged with Debian's V2Ray: a rule loses its
// geo entries, and a rule left without any of its conditions goes.
void dropGeoReferences(Json &config)
{
    const auto routing = config.find("routing");
    if (routing == config.end() || !routing->is_object() || !routing->contains("rules")
        || !(*routing)["rules"].is_array())
        return;
    Json kept = Json::array();
    for (Json rule : (*routing)["rules"]) {
        bool emptied = false;
        for (const char *key : {"ip", "domain", "domains"}) {
            if (!rule.is_object() || !rule.contains(key) || !rule[key].is_array())
                continue;
            Json &list = rule[key];
            list.erase(std::remove_if(list.begin(), list.end(), isGeoReference), list.end());
            if (list.empty()) {
                rule.erase(key);
                emptied = true;
            }
        }
        const bool hasCondition = rule.is_object()
                                  && (rule.contains("ip") || rule.contains("domain") || rule.contains("domains")
                                      || rule.contains("port") || rule.contains("inboundTag") || rule.contains("protocol")
                                      || rule.contains("network") || rule.contains("source") || rule.contains("user"));
        if (!emptied || hasCondition)
            kept.push_back(rule);
    }
    (*routing)["rules"] = kept;
}

void adaptBalancers(Json &config)
{
    const auto routing = config.find("routing");
    if (routing == config.end() || !routing->is_object() || !routing->contains("balancers"))
        return;
    for (Json &balancer : (*routing)["balancers"])
        if (balancer.is_object()) {
            balancer.erase("strategy"); // V2Ray 4.34 picks at random only
            balancer.erase("fallbackTag");
        }
}

void adaptInbounds(Json &config)
{
    const auto inbounds = config.find("inbounds");
    if (inbounds == config.end() || !inbounds->is_array())
        return;
    for (Json &inbound : *inbounds) {
        if (!inbound.is_object() || !inbound.contains("sniffing") || !inbound["sniffing"].contains("destOverride"))
            continue;
        Json taken = Json::array();
        for (const Json &kind : inbound["sniffing"]["destOverride"])
            if (kind == "http" || kind == "tls")
                taken.push_back(kind);
        inbound["sniffing"]["destOverride"] = taken;
    }
}

void adaptOutbounds(Json &config)
{
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array())
        return;
    for (Json &outbound : *outbounds) {
        if (!outbound.is_object() || !outbound.contains("settings") || !outbound["settings"].contains("vnext"))
            continue;
        for (Json &server : outbound["settings"]["vnext"])
            if (server.contains("users"))
                for (Json &user : server["users"])
                    if (user.is_object() && user.contains("flow") && user["flow"] == "xtls-rprx-vision")
                        user.erase("flow"); // not known to V2Ray 4.34
    }
}

// Xray's API listens where "listen" says; V2Ray 4.34 needs an inbound of the
// API's tag and a first routing rule from it to the API.
void adaptApi(Json &config)
{
    const auto api = config.find("api");
    if (api == config.end() || !api->is_object() || !api->contains("listen") || !(*api)["listen"].is_string())
        return;
    const std::string listen = (*api)["listen"].get<std::string>();
    api->erase("listen");
    const std::size_t colon = listen.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(listen.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return;
    const std::string tag = api->value("tag", std::string("api"));
    (*api)["tag"] = tag;
    if (!config.contains("inbounds") || !config["inbounds"].is_array())
        config["inbounds"] = Json::array();
    config["inbounds"].push_back({{"tag", tag},
                                  {"listen", listen.substr(0, colon)},
                                  {"port", port},
                                  {"protocol", "dokodemo-door"},
                                  {"settings", {{"address", "127.0.0.1"}}}});
    if (!config.contains("routing") || !config["routing"].is_object())
        config["routing"] = Json::object();
    Json &routing = config["routing"];
    if (!routing.contains("rules") || !routing["rules"].is_array())
        routing["rules"] = Json::array();
    routing["rules"].insert(routing["rules"].begin(),
                            Json{{"type", "field"}, {"inboundTag", Json::array({tag})}, {"outboundTag", tag}});
}

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

Json adaptedForV2ray(Json config)
{
    // The start line is printed at the warning level, and V2Ray drops log lines
    // once its small buffer is full: at the debug or info level the start line
    // itself can go. Files named for the logs are not ours to write.
    Json log = config.contains("log") && config["log"].is_object() ? config["log"] : Json::object();
    log["loglevel"] = "warning";
    log.erase("access");
    log.erase("error");
    config["log"] = log;
    config.erase("observatory");
    config.erase("burstObservatory");
    dropGeoReferences(config);
    adaptBalancers(config);
    adaptInbounds(config);
    adaptOutbounds(config);
    adaptApi(config);
    return config;
}

void runOnV2ray(Json config)
{
    const std::string text = adaptedForV2ray(std::move(config)).dump();
    const char *named = std::getenv("VELMORANT_V2RAY");
    const std::string v2ray = named && *named ? named : "/usr/bin/v2ray";
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        say("Failed to start: main: failed to load config: no pipe for v2ray");
        std::exit(2);
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // killall ends the stand-in: V2Ray goes with it
        if (getppid() != parent)
            _exit(1);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
        execl(v2ray.c_str(), v2ray.c_str(), "-config", "stdin:", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    if (child < 0 || write(input[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        say("Failed to start: main: failed to load config: v2ray could not be started");
        std::exit(2);
    }
    close(input[1]);

    bool started = false;
    std::string pending;
    char buffer[4096];
    // V2Ray's own lines may quote the configuration: they go to the test's folder only.
    const char *folder = std::getenv("VELMORANT_STANDIN_DIR");
    std::FILE *log = folder && *folder ? std::fopen((std::string(folder) + "/xray.v2ray.log").c_str(), "a") : nullptr;
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        if (log) {
            std::fwrite(buffer, 1, static_cast<std::size_t>(got), log);
            std::fflush(log);
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (!started && line.find("[Warning] v2ray.com/core: V2Ray") != std::string::npos
                && line.find("started") != std::string::npos) {
                started = true;
                say("[Warning] core: Xray 0.0.0 (velmorant stand-in over V2Ray 4.34) started");
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (log)
        std::fclose(log);
    if (!started)
        say("Failed to start: main: failed to load config: V2Ray refused it");
    std::exit(WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 2);
}
