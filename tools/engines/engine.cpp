// Stand-in for the proxy engines shipped beside the program: xray, sing-box,
// mieru and naive, one executable each (VELMORANT_ENGINE names which). It
// accepts the command line the program starts the engine with, reads the
// configuration from the file it names (recorded in <engine>.configs),
// refuses one that is not a JSON object, and otherwise prints the line the
// real engine prints once started and runs until it is killed. It carries no
// traffic unless its script says so.
//
// A test can script what it does once the configuration is accepted: when
// $VELMORANT_STANDIN_DIR/<engine>.script exists, its lines run in order in
// place of the start line: "sleep MS", "out TEXT" and "err TEXT" (one line on
// standard output or error), "start" (the engine's own start line), "input"
// (what its standard input holds at that moment goes to <engine>.input) and
// "exit CODE"; after the last line the engine runs until it is killed. For
// xray the line "v2ray" runs the configuration on Debian's V2Ray (v2ray_run.h);
// for naive the line "forward" listens at its "listen" address and carries
// each connection through its "proxy" (naive_forward.h). Both reach their far
// ends where $VELMORANT_STANDIN_DIR/far-ends says they listen (far_ends.h); an
// unreadable map refuses the start.
//
// xray also answers the statistics query "api statsquery --server=ADDR
// -pattern TEXT" the way the real one prints it (a JSON object whose "stat"
// lists the counters, each value as decimal text and left out when 0): from
// $VELMORANT_STANDIN_DIR/xray.stats when a test wrote that file (printed as it
// stands), else by asking the V2Ray instance at ADDR through Debian's v2ctl
// ($VELMORANT_V2CTL, else /usr/bin/v2ctl). $VELMORANT_STANDIN_DIR/xray.api,
// when present, names the address to ask in place of ADDR, so that a test's
// instance need not hold the fixed port. A failed query prints the error on
// standard error and ends with status 1. Every query's arguments are appended
// to $VELMORANT_STANDIN_DIR/xray.queries, one a line.
//
// The encrypted configurations are OpenSSL "enc" salted texts (AES-256-CBC,
// key and IV from EVP_BytesToKey with MD5) under the engines' pass phrase,
// which the key-material file holds wrapped under the super key. The file is
// the one named in $VELMORANT_KEY_MATERIAL, else config/key_material.json in
// the asset folder above the executable's own folder (the bundle layout
// assets/macos/<engine>). The clear configuration stays in memory only.
#include "delay_test.h"
#include "far_ends.h"
#include "key_material/key_material.h"
#include "naive_forward.h"

#include <nlohmann/json.hpp>

#include "v2ray_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef VELMORANT_ENGINE
#error "VELMORANT_ENGINE must name the engine"
#endif

namespace {

using velmorant::tools::decryptSalted;
using velmorant::tools::readWholeFile;

const std::string kEngine = VELMORANT_ENGINE;

// The program turns a pass phrase into bytes by taking the low byte of each
// UTF-16 unit of its text; the same bytes from the UTF-8 form.
std::string passPhraseBytes(const std::string &utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        bool whole = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; whole && k <= extra; ++k)
            whole = (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) >> 6) == 0x2;
        if (!whole) {
            bytes.push_back(static_cast<char>(0xFD)); // U+FFFD for a broken sequence
            ++i;
            continue;
        }
        unsigned int codePoint = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        if (codePoint >= 0x10000) { // a surrogate pair
            bytes.push_back(static_cast<char>((0xD800 + ((codePoint - 0x10000) >> 10)) & 0xFF));
            bytes.push_back(static_cast<char>((0xDC00 + ((codePoint - 0x10000) & 0x3FF)) & 0xFF));
        } else {
            bytes.push_back(static_cast<char>(codePoint & 0xFF));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return bytes;
}

std::filesystem::path keyMaterialPath(const char *argv0)
{
    if (const char *named = std::getenv("VELMORANT_KEY_MATERIAL"); named && *named)
        return named;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        self = std::filesystem::absolute(argv0, error);
    return self.parent_path().parent_path() / "config" / "key_material.json";
}

std::optional<std::string> configPassBytes(const std::filesystem::path &materialPath)
{
    const auto passPhrase = velmorant::tools::unwrappedKey(materialPath, "ENCRYPT_KEY_CONFIG");
    if (!passPhrase)
        return std::nullopt;
    return passPhraseBytes(*passPhrase);
}

// Prints one line and flushes: the program reads the output as it comes.
void say(std::FILE *stream, const std::string &line)
{
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

// The refusal goes to standard error; xray, mieru and naive also print it on
// standard output, the stream whose failure lines the program reads.
[[noreturn]] void refuse(const std::string &reason)
{
    std::string line;
    if (kEngine == "xray")
        line = "Failed to start: main: failed to load config: " + reason;
    else if (kEngine == "sing-box")
        line = "FATAL fatal error: " + reason;
    else
        line = kEngine + " failed to start: " + reason;
    say(stderr, line);
    if (kEngine != "sing-box")
        say(stdout, line);
    std::exit(2);
}

bool argumentsAre(const std::vector<std::string> &arguments, const std::vector<std::string> &leading, std::size_t count)
{
    return arguments.size() == count && std::equal(leading.begin(), leading.end(), arguments.begin());
}

nlohmann::ordered_json decryptedConfiguration(const std::string &encrypted, const char *argv0)
{
    const std::filesystem::path material = keyMaterialPath(argv0);
    const auto passBytes = configPassBytes(material);
    if (!passBytes)
        refuse("cannot read the configuration pass phrase from " + material.string());
    const auto plain = decryptSalted(encrypted, *passBytes);
    if (!plain)
        refuse("the configuration cannot be decrypted");
    return nlohmann::ordered_json::parse(*plain, nullptr, false);
}

// The tunnel interface a sing-box configuration asks for, if it has a tun inbound.
std::optional<std::string> tunInterface(const nlohmann::ordered_json &config)
{
    const auto inbounds = config.find("inbounds");
    if (inbounds == config.end() || !inbounds->is_array())
        return std::nullopt;
    for (const auto &inbound : *inbounds) {
        if (!inbound.is_object() || inbound.value("type", nlohmann::ordered_json()) != "tun")
            continue;
        const auto name = inbound.find("interface_name");
        return name != inbound.end() && name->is_string() ? name->get<std::string>() : std::string("utun0");
    }
    return std::nullopt;
}

void printStartLine(const nlohmann::ordered_json &config)
{
    if (kEngine == "xray") {
        say(stdout, "[Warning] core: Xray 0.0.0 (velmorant stand-in) started");
    } else if (kEngine == "sing-box") {
        say(stdout, "INFO sing-box (velmorant stand-in) running");
        if (const auto tun = tunInterface(config))
            say(stdout, "INFO inbound/tun: started at " + *tun);
    } else {
        say(stdout, kEngine + " started");
    }
}


// What standard input holds right now, without waiting for more: appended
// to <engine>.input (made even when nothing was there).
void recordInput()
{
    std::string input;
    char buffer[4096];
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            break;
        input.append(buffer, static_cast<std::size_t>(got));
    }
    if (const char *folder = std::getenv("VELMORANT_STANDIN_DIR"); folder && *folder) {
        if (std::FILE *file = std::fopen((std::filesystem::path(folder) / (kEngine + ".input")).c_str(), "a")) {
            std::fputs(input.c_str(), file);
            std::fclose(file);
        }
    }
}

[[noreturn]] void forwardAsNaive(const nlohmann::ordered_json &config)
{
    velmorant::standin::NaiveForwarder forwarder;
    if (const auto why = velmorant::standin::openNaiveForwarder(config, forwarder))
        refuse(*why);
    printStartLine(config);
    velmorant::standin::serveNaiveForwarder(forwarder);
}

void runScript(const std::string &script, const nlohmann::ordered_json &config)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "sleep")
            usleep(static_cast<useconds_t>(std::stoul(rest)) * 1000);
        else if (verb == "out")
            say(stdout, rest);
        else if (verb == "err")
            say(stderr, rest);
        else if (verb == "start")
            printStartLine(config);
        else if (verb == "exit")
            std::exit(std::stoi(rest));
        else if (verb == "input")
            recordInput();
        else if (verb == "v2ray" && kEngine == "xray")
            runOnV2ray(config);
        else if (verb == "forward" && kEngine == "naive")
            forwardAsNaive(config);
    }
}

std::optional<std::string> standinFile(const std::string &name)
{
    const char *folder = std::getenv("VELMORANT_STANDIN_DIR");
    if (!folder || !*folder)
        return std::nullopt;
    return readWholeFile(std::filesystem::path(folder) / name);
}

// Runs a program with an argument list and returns its standard output, or
// none when it cannot run or fails (its standard error passes through).
std::optional<std::string> outputOf(const std::vector<std::string> &command)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// v2ctl's text form ("stat: <", "  name: \"...\"", "  value: N", ">") as the
// JSON that xray prints.
nlohmann::ordered_json statsFromText(const std::string &text)
{
    nlohmann::ordered_json stats = nlohmann::ordered_json::array();
    std::istringstream lines(text);
    std::string line;
    nlohmann::ordered_json entry;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("name: \"", 0) == 0 && line.size() >= 8 && line.back() == '"') {
            entry["name"] = line.substr(7, line.size() - 8);
        } else if (line.rfind("value: ", 0) == 0) {
            entry["value"] = line.substr(7);
        } else if (line == ">" && !entry.empty()) {
            if (entry.contains("value") && entry["value"] == "0")
                entry.erase("value");
            stats.push_back(entry);
            entry = nlohmann::ordered_json::object();
        }
    }
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["stat"] = stats;
    return root;
}

[[noreturn]] void answerStatsQuery(const std::vector<std::string> &arguments)
{
    // Each query is kept, so a test can tell when polling has ended.
    std::string line;
    for (const std::string &argument : arguments)
        line += argument + ' ';
    velmorant::standin::recordConfiguration("xray.queries", line);
    std::string server = "127.0.0.1:8080";
    std::string pattern;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i].rfind("--server=", 0) == 0)
            server = arguments[i].substr(9);
        else if (arguments[i] == "-pattern" && i + 1 < arguments.size())
            pattern = arguments[++i];
    }
    if (const auto scripted = standinFile("xray.stats")) {
        std::fputs(scripted->c_str(), stdout);
        std::exit(0);
    }
    if (const auto mapped = standinFile("xray.api")) {
        server = *mapped;
        std::erase(server, '\n');
    }
    const char *v2ctl = std::getenv("VELMORANT_V2CTL");
    const std::vector<std::string> command{v2ctl && *v2ctl ? v2ctl : "/usr/bin/v2ctl", "api", "--server=" + server,
                                           "StatsService.QueryStats",
                                           "pattern: " + nlohmann::ordered_json(pattern).dump() + " reset: false"};
    const auto text = outputOf(command);
    if (!text) {
        say(stderr, "failed to query the statistics of " + server);
        std::exit(1);
    }
    say(stdout, statsFromText(*text).dump(2));
    std::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (kEngine == "xray" && arguments.size() >= 2 && arguments[0] == "api" && arguments[1] == "statsquery")
        answerStatsQuery(arguments);
    if (const auto why = velmorant::standin::farEndsUnreadable())
        refuse(*why);
    if (velmorant::standin::isDelayTest(kEngine, arguments))
        velmorant::standin::runDelayTest(kEngine, arguments,
                                         [&](const std::string &text) { return decryptedConfiguration(text, argv[0]); });
    // The configuration comes in a file; what it held is kept for the test
    // in $VELMORANT_STANDIN_DIR/<engine>.configs, one a line.
    std::string file;
    if (kEngine == "xray" || kEngine == "sing-box") {
        if (!argumentsAre(arguments, {"run", "-e", "-c"}, 4))
            refuse("usage: " + kEngine + " run -e -c <encrypted configuration file>");
        file = arguments[3];
    } else if (kEngine == "mieru") {
        if (!argumentsAre(arguments, {"runEncrypted"}, 2))
            refuse("usage: mieru runEncrypted <encrypted configuration file>");
        file = arguments[1];
    } else {
        if (arguments.size() != 1)
            refuse("usage: naive <configuration file>");
        file = arguments[0];
    }
    const auto text = readWholeFile(file);
    if (!text)
        refuse("cannot read the configuration file");
    velmorant::standin::recordConfiguration(kEngine + ".configs", *text);
    const nlohmann::ordered_json config = kEngine == "naive" ? nlohmann::ordered_json::parse(*text, nullptr, false)
                                                             : decryptedConfiguration(*text, argv[0]);
    if (!config.is_object())
        refuse("the configuration is not a JSON object");

    if (const auto script = standinFile(kEngine + ".script"))
        runScript(*script, config);
    else
        printStartLine(config);
    for (;;)
        pause();
}
