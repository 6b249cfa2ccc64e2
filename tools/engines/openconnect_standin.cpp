// Stand-in for the OpenConnect client, for tests of the program's process
// control. Its executable is named "openconnect", so that "killall
// openconnect" finds it. It writes its working directory and arguments, one a
// line, to $VELMORANT_STANDIN_DIR/openconnect.calls, then follows
// $VELMORANT_STANDIN_DIR/openconnect.script line by line: "out TEXT" and "err
// TEXT" (one line on standard output or error), "read" (waits for one line of
// standard input), "exit CODE". After the last line it reads its input until
// it ends. Every line read is appended to openconnect.answers as it arrives.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::filesystem::path stateFile(const char *name)
{
    const char *folder = std::getenv("VELMORANT_STANDIN_DIR");
    if (!folder || !*folder) {
        std::fputs("openconnect (stand-in): VELMORANT_STANDIN_DIR must name a folder\n", stderr);
        std::exit(125);
    }
    return std::filesystem::path(folder) / name;
}

// One line of input, recorded; false at its end.
bool readAnswer()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    std::ofstream(stateFile("openconnect.answers"), std::ios::app) << line << '\n';
    return true;
}

void say(std::FILE *stream, const std::string &text)
{
    std::fputs((text + "\n").c_str(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    {
        std::ofstream calls(stateFile("openconnect.calls"), std::ios::app);
        calls << std::filesystem::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i)
            calls << argv[i] << '\n';
    }
    std::ifstream script(stateFile("openconnect.script"));
    std::string line;
    while (std::getline(script, line)) {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "out")
            say(stdout, rest);
        else if (verb == "err")
            say(stderr, rest);
        else if (verb == "read" && !readAnswer())
            return 1;
        else if (verb == "exit")
            return std::atoi(rest.c_str());
    }
    while (readAnswer()) {
    }
    return 0;
}
