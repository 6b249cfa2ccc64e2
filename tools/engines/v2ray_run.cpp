#include "v2ray_run.h"

#include "far_ends.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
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

namespace {

int pidfdOf(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

volatile sig_atomic_t g_keptV2ray = 0;

void endKeptV2ray(int)
{
    if (g_keptV2ray > 0)
        ::kill(g_keptV2ray, SIGKILL);
}

// V2Ray's parent, a process apart from the stand-in: whatever ends the
// stand-in (its own end, a signal, killall -9 by the engine's name, which this
// name is not), the pipe from it closes and V2Ray is ended here. V2Ray's own
// parent-death signal is not enough: its file capability (cap_net_bind_service)
// clears that signal at its start for anyone but root.
[[noreturn]] void keepV2ray(const std::vector<std::string> &arguments, int standinLife, std::array<int, 3> stdio,
                            const std::vector<int> &notForV2ray)
{
    prctl(PR_SET_NAME, "v2ray-keeper");
    for (int fd : notForV2ray)
        close(fd);
    const char *named = std::getenv("VELMORANT_V2RAY");
    const std::string program = named && *named ? named : "/usr/bin/v2ray";
    const pid_t keeper = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != keeper)
            _exit(1);
        close(standinLife);
        for (int target = 0; target < 3; ++target)
            if (stdio[target] >= 0)
                dup2(stdio[target], target);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        _exit(126);
    g_keptV2ray = child;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, endKeptV2ray);
    // Nothing of the stand-in's input and output held open here.
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(devNull, fd);
    for (int fd : stdio)
        if (fd > STDERR_FILENO)
            close(fd);
    pollfd watched[2] = {{standinLife, POLLIN, 0}, {pidfdOf(child), POLLIN, 0}};
    for (;;) {
        if (poll(watched, watched[1].fd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR)
            continue;
        if (watched[0].revents != 0) {
            ::kill(child, SIGKILL); // the stand-in has ended
            break;
        }
        if (watched[1].revents != 0)
            break; // V2Ray has ended
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace

pid_t startKeptV2ray(const std::vector<std::string> &arguments, std::array<int, 3> stdio,
                     const std::vector<int> &notForV2ray)
{
    // Its write end stays open in this process until it ends; no program it starts inherits it.
    int life[2];
    if (pipe2(life, O_CLOEXEC) != 0)
        return -1;
    const pid_t keeper = fork();
    if (keeper == 0) {
        close(life[1]);
        keepV2ray(arguments, life[0], stdio, notForV2ray);
    }
    close(life[0]);
    return keeper;
}

void endKept(pid_t keeper)
{
    // Our own child, not reaped before the wait below; -1 (no keeper) would signal everyone.
    if (keeper <= 0)
        return;
    ::kill(keeper, SIGTERM);
    while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void runOnV2ray(Json config)
{
    velmorant::standin::pointAtFarEnds(config);
    const std::string text = adaptedForV2ray(std::move(config)).dump();
    // These end the stand-in (and so V2Ray), even where its starter ignored them.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, SIG_DFL);
        sigaddset(&ending, signal);
    }
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    // The stand-in ends when whatever started it ends.
    const int parent = pidfdOf(getppid());
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        say("Failed to start: main: failed to load config: no pipe for v2ray");
        std::exit(2);
    }
    std::vector<int> notForV2ray{input[1], output[0]};
    if (parent >= 0)
        notForV2ray.push_back(parent);
    const pid_t keeper = startKeptV2ray({"-config", "stdin:"}, {input[0], output[1], output[1]}, notForV2ray);
    close(input[0]);
    close(output[1]);
    if (keeper < 0 || write(input[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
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
    pollfd watched[2] = {{output[0], POLLIN, 0}, {parent, POLLIN, 0}};
    for (;;) {
        if (poll(watched, parent >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (parent >= 0 && watched[1].revents != 0)
            std::exit(1); // the starter has ended; the keeper ends V2Ray
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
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
    waitpid(keeper, &status, 0);
    if (log)
        std::fclose(log);
    if (!started)
        say("Failed to start: main: failed to load config: V2Ray refused it");
    std::exit(WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 2);
}
