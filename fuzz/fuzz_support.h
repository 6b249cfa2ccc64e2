// Shared by the fuzz targets: what counts as a finding besides a crash or a
// sanitizer report.
#pragma once

#include "core/json/field_table.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace velmorant::fuzz {

[[noreturn]] inline void finding(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "FINDING: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Outside input may be refused only with the project's own errors. A JSON
// library error, a bounds error of the standard library or anything that is
// no std::exception escaping is a finding.
template <class F>
bool ownErrorsOnly(F &&run)
{
    try {
        run();
        return true;
    } catch (const nlohmann::json::exception &error) {
        finding("JSON library error escaped", error.what());
    } catch (const std::out_of_range &error) {
        finding("out_of_range escaped", error.what());
    } catch (const std::length_error &error) {
        finding("length_error escaped", error.what());
    } catch (const std::bad_alloc &) {
        finding("bad_alloc escaped", "");
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        finding("an exception that is no std::exception escaped", "");
    }
}

// Two ways to the same text must give the same text, or fail alike.
template <class A, class B>
void sameText(A &&one, B &&other, const char *what)
{
    const auto outcome = [](auto &&write) {
        try {
            return std::string(write());
        } catch (const std::exception &error) {
            return std::string("fails: ") + error.what();
        }
    };
    const std::string first = outcome(one);
    const std::string second = outcome(other);
    if (first != second)
        finding(what, first + "\n" + second);
}

// What was written must read back, and from then on stay the same: a
// reader may complete a record once (a default it fills in), never twice.
template <class Write, class Read>
void writesBackTheSame(const json::Json &written, Write &&write, Read &&read, const char *what)
{
    json::Json second;
    json::Json third;
    try {
        second = write(read(written));
        third = write(read(second));
    } catch (const std::exception &error) {
        finding((std::string(what) + ": what was written does not read back").c_str(), error.what());
    }
    if (third != second)
        finding((std::string(what) + ": a second round changes it").c_str(), second.dump() + "\n" + third.dump());
}

// Reads one record: refused input ends here; accepted input must be written
// without failing and read back.
template <class Read, class Write>
void roundTrip(const json::Json &input, Read &&read, Write &&write, const char *what)
{
    json::Json first;
    bool accepted = false;
    ownErrorsOnly([&] {
        const auto record = read(input);
        accepted = true;
        try {
            first = write(record);
        } catch (const std::exception &error) {
            finding((std::string(what) + ": an accepted record cannot be written").c_str(), error.what());
        }
    });
    if (accepted)
        writesBackTheSame(first, write, read, what);
}

// The debug print would drown the fuzzer's own output.
inline void quiet()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace velmorant::fuzz
