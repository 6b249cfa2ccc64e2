// Delay-test mode of the engine stand-ins.
//
// Scripted: when $VELMORANT_STANDIN_DIR/<engine>.delay exists, its lines are
// "KEY TEXT"; the first line whose KEY is "*" or occurs in the configuration's
// JSON text decides: TEXT "silent" stays until killed, "exit CODE" ends with
// that status and prints nothing, "hold LINE" prints LINE and stays until
// killed, "after NAME TEXT" waits until the file NAME exists in that folder
// (so a test sees the engine run for as long as it needs) and then does TEXT,
// any other TEXT is printed on standard output and the engine ends.
// No matching line: status 1, nothing printed. Every test is recorded first in
// $VELMORANT_STANDIN_DIR/calls.log, as the tool stand-ins record their calls,
// and the configuration it read in <engine>.delay-configs, one a line.
//
// Measured: xray runs the configuration in a V2Ray instance of its own
// (Debian's v2ray, $VELMORANT_V2RAY else /usr/bin/v2ray) with a SOCKS inbound
// added and its servers where far_ends.h maps them, fetches the probe address of $VELMORANT_STANDIN_DIR/xray.probe
// (plain http) through it and prints "RealDelay: <ms>", or "RealDelay: -1" when the fetch fails. sing-box (none on this
// machine) fetches its URL directly and prints "RealPing: <ms>" or "RealPing: -1".
#include "delay_test.h"
#include "far_ends.h"
#include "v2ray_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace velmorant::standin {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::optional<std::string> stateFile(const std::string &name)
{
    const char *dir = std::getenv("VELMORANT_STANDIN_DIR");
    if (!dir || !*dir)
        return std::nullopt;
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void record(const std::string &engine, const std::vector<std::string> &arguments)
{
    const char *dir = std::getenv("VELMORANT_STANDIN_DIR");
    if (!dir || !*dir)
        return;
    std::string line = escaped(engine);
    for (const std::string &argument : arguments)
        line += "\t" + escaped(argument);
    line += "\n";
    const int fd = open((std::filesystem::path(dir) / "calls.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
}

[[noreturn]] void stay()
{
    for (;;)
        pause();
}

// Until the test makes the file: it watches the engine meanwhile.
void waitForStateFile(const std::string &name)
{
    const char *dir = std::getenv("VELMORANT_STANDIN_DIR");
    if (!dir || !*dir)
        return;
    const std::filesystem::path file = std::filesystem::path(dir) / name;
    while (!std::filesystem::exists(file))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

[[noreturn]] void printAndEnd(const std::string &line, int status = 0)
{
    std::cout << line << std::endl;
    std::exit(status);
}

[[noreturn]] void runScripted(const std::string &script, const Json &config)
{
    const std::string text = config.dump();
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string key = line.substr(0, space);
        std::string action = line.substr(space + 1);
        if (key != "*" && text.find(key) == std::string::npos)
            continue;
        while (action.rfind("after ", 0) == 0) {
            const std::size_t gap = action.find(' ', 6);
            waitForStateFile(action.substr(6, gap == std::string::npos ? std::string::npos : gap - 6));
            action = gap == std::string::npos ? std::string() : action.substr(gap + 1);
        }
        if (action == "silent")
            stay();
        if (action.rfind("hold ", 0) == 0) {
            std::cout << action.substr(5) << std::endl;
            stay();
        }
        if (action.rfind("exit ", 0) == 0)
            std::exit(std::atoi(action.c_str() + 5));
        printAndEnd(action);
    }
    std::exit(1);
}

struct Url {
    std::string host;
    int port = 80;
    std::string path = "/";
};

std::optional<Url> parseUrl(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const std::string scheme = "http://";
    if (text.rfind(scheme, 0) != 0)
        return std::nullopt;
    std::string rest = text.substr(scheme.size());
    Url url;
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        url.path = rest.substr(slash);
        rest.resize(slash);
    }
    if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
        url.port = std::atoi(rest.c_str() + colon + 1);
        rest.resize(colon);
    }
    url.host = rest;
    if (url.host.empty() || url.port <= 0 || url.port > 65535)
        return std::nullopt;
    return url;
}

int connectTo(const std::string &address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1
        || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool readExactly(int fd, std::size_t count, std::string &into)
{
    into.resize(count);
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = recv(fd, into.data() + have, count - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

// Opens a tunnel to host:port through a SOCKS5 proxy without authentication.
bool socksConnect(int fd, const Url &url)
{
    std::string reply;
    if (!sendAll(fd, std::string("\x05\x01\x00", 3)) || !readExactly(fd, 2, reply) || reply != std::string("\x05\x00", 2))
        return false;
    std::string request("\x05\x01\x00\x03", 4);
    request += static_cast<char>(url.host.size());
    request += url.host;
    request += static_cast<char>(url.port >> 8);
    request += static_cast<char>(url.port & 0xff);
    if (!sendAll(fd, request) || !readExactly(fd, 4, reply) || reply[1] != 0)
        return false;
    std::size_t rest = 2;
    if (reply[3] == 1)
        rest += 4;
    else if (reply[3] == 4)
        rest += 16;
    else if (!readExactly(fd, 1, reply) || (rest += static_cast<unsigned char>(reply[0]), false))
        return false;
    return readExactly(fd, rest, reply);
}

// The time to the status line of a GET, or none.
std::optional<long> fetch(const Url &url, std::optional<int> socksPort)
{
    const auto start = Clock::now();
    const int fd = socksPort ? connectTo("127.0.0.1", *socksPort) : connectTo(url.host, url.port);
    if (fd < 0)
        return std::nullopt;
    bool ok = !socksPort || socksConnect(fd, url);
    ok = ok && sendAll(fd, "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\nConnection: close\r\n\r\n");
    std::string status;
    ok = ok && readExactly(fd, 12, status) && status.rfind("HTTP/1.", 0) == 0;
    close(fd);
    if (!ok)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size);
    close(fd);
    return ntohs(at.sin_port);
}

// Runs the configuration in a V2Ray instance with a SOCKS inbound and fetches through it.
std::optional<long> fetchThroughV2Ray(Json config, const Url &url)
{
    pointAtFarEnds(config);
    const int port = freePort();
    config["inbounds"] = Json::array(
        {Json{{"listen", "127.0.0.1"}, {"port", port}, {"protocol", "socks"}, {"settings", Json{{"udp", false}}}}});
    config["log"] = Json{{"loglevel", "warning"}};
    char folder[] = "/tmp/velmorant-delay-XXXXXX";
    if (!mkdtemp(folder))
        return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(folder) / "config.json";
    {
        std::ofstream out(file);
        out << config.dump();
    }
    chmod(file.c_str(), 0600);
    // The test may kill this engine at any time: V2Ray is ended with it.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = startKeptV2ray({"-config", file.string()}, {-1, quiet, -1}, {});
    close(quiet);
    if (child < 0) {
        std::filesystem::remove_all(folder);
        return std::nullopt;
    }
    std::optional<long> delay;
    bool listening = false;
    for (int attempt = 0; attempt < 200 && !listening; ++attempt) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::filesystem::remove_all(folder);
            return std::nullopt; // V2Ray refused the configuration
        }
        const int probe = connectTo("127.0.0.1", port);
        if (probe >= 0) {
            close(probe);
            listening = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    std::filesystem::remove_all(folder);
    if (listening)
        delay = fetch(url, port);
    endKept(child);
    return delay;
}

} // namespace

void recordConfiguration(const std::string &fileName, std::string text)
{
    const char *dir = std::getenv("VELMORANT_STANDIN_DIR");
    if (!dir || !*dir)
        return;
    std::erase(text, '\n');
    text += '\n';
    const int fd = open((std::filesystem::path(dir) / fileName).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
}

bool isDelayTest(const std::string &engine, const std::vector<std::string> &arguments)
{
    if (engine == "xray")
        return arguments == std::vector<std::string>{"-p", "stdin:"};
    if (engine == "sing-box")
        return arguments.size() == 7 && arguments[0] == "-e" && arguments[1] == "-c" && arguments[2] == "stdin"
               && arguments[3] == "tools" && arguments[4] == "fetch" && arguments[5] == "--";
    return false;
}

void runDelayTest(const std::string &engine, const std::vector<std::string> &arguments,
                  const std::function<Json(const std::string &)> &decrypt)
{
    record(engine, arguments);
    const bool xray = engine == "xray";
    std::ostringstream input;
    input << std::cin.rdbuf();
    recordConfiguration(engine + ".delay-configs", input.str());
    const Json config = xray ? Json::parse(input.str(), nullptr, false) : decrypt(input.str());
    if (!config.is_object()) {
        std::cerr << "failed to read the configuration" << std::endl;
        std::exit(2);
    }
    if (const auto script = stateFile(engine + ".delay"))
        runScripted(*script, config);
    const std::string marker = xray ? "RealDelay: " : "RealPing: ";
    const std::optional<Url> url = parseUrl(xray ? stateFile("xray.probe").value_or("") : arguments[6]);
    if (!url)
        printAndEnd(marker + "-1");
    const std::optional<long> delay = xray ? fetchThroughV2Ray(config, *url) : fetch(*url, std::nullopt);
    printAndEnd(marker + (delay ? std::to_string(*delay) : "-1"));
}

} // namespace velmorant::standin
