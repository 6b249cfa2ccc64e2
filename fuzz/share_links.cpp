// Share links: the record's choice of parser by prefix, and each parser on its
// own; then the wrapper and the stored link forms of what they accept.
#include "fuzz_support.h"

#include "core/plugin_port/v2ray/link_parser.h"
#include "data/models/rp/login_rp/config.h"
#include "data/models/rp/login_rp/server_records.h"

#include <cstddef>
#include <cstdint>

using namespace velmorant;
using fuzz::ownErrorsOnly;
using json::Json;

namespace {

// Pairs one stored link form's writer, a member of V2rayLinkModel, with its reader, so that one
// loop can round-trip every form the same way.
struct Form {
    Json (V2rayLinkModel::*write)() const;
    V2rayLinkModel (*read)(const Json &);
};

// Six forms; every parsed model is written in each of them, not only in the one of its own scheme.
const Form kForms[] = {
    {&V2rayLinkModel::toJsonVmess, &V2rayLinkModel::fromJsonVmess},
    {&V2rayLinkModel::toJsonVless, &V2rayLinkModel::fromJsonVless},
    {&V2rayLinkModel::toJsonTrojan, &V2rayLinkModel::fromJsonTrojan},
    {&V2rayLinkModel::toJsonSocks, &V2rayLinkModel::fromJsonSocks},
    {&V2rayLinkModel::toJsonShadowsocks, &V2rayLinkModel::fromJsonShadowsocks},
    {&V2rayLinkModel::toJsonHttp, &V2rayLinkModel::fromJsonHttp},
};

// The wrapper may refuse a model with a project error, which ends only this first part; each
// stored form must then read back and stay the same over a second round.
void afterParsing(const V2rayLinkModel &model)
{
    ownErrorsOnly([&] {
        const auto config = wrapLinkModelToV2rayCore(model);
        if (config) {
            (void)config->toJson(true).dump();
            (void)config->toJson(false).dump();
        }
    });
    for (const Form &form : kForms) {
        // The writer runs outside ownErrorsOnly, so any exception it throws, even a project error,
        // ends the run.
        const Json written = (model.*form.write)();
        fuzz::writesBackTheSame(
            written, [&](const V2rayLinkModel &m) { return (m.*form.write)(); }, form.read, "stored link form");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string link(reinterpret_cast<const char *>(data), size);

    // As the server record reads it, and as the holder stores and reads it again.
    const std::optional<V2rayLinkModel> chosen = parseAuthorizationLink(link);
    if (chosen) {
        afterParsing(*chosen);
        Config config;
        config.linkModel = chosen;
        // If the wrapper refuses, the assignment never happens and the holder is still stored and
        // read back without a core configuration.
        ownErrorsOnly([&] { config.v2rayCoreConfig = wrapLinkModelToV2rayCore(chosen); });
        const Json stored = config.toJson();
        // Reading back passes the original link as the authorization link, so the holder chooses
        // its stored form by the same scheme it was written with.
        fuzz::writesBackTheSame(
            stored, [](const Config &c) { return c.toJson(); },
            [&](const Json &map) { return Config::fromJson(Json(link), map); }, "stored holder");
    }

    // Runs one parser directly, bypassing the prefix choice, so each parser meets input of any
    // scheme; a project error refuses it for that parser alone.
    const auto each = [&](auto parse) {
        ownErrorsOnly([&] {
            const std::optional<V2rayLinkModel> model = parse(link);
            if (model)
                afterParsing(*model);
        });
    };
    // Parsers that return a model by value are wrapped into an optional so that one lambda shape
    // fits all; the vmess parser already returns one.
    each([](const std::string &t) { return std::optional(parseVlessUrlToModel(t)); });
    each([](const std::string &t) { return std::optional(parseTrojanUrlToModel(t)); });
    each([](const std::string &t) { return parseVmessUrlToModel(t); });
    each([](const std::string &t) { return std::optional(_parseSocksAndHttpToModel(t)); });
    each([](const std::string &t) { return std::optional(parseShadowsocksUrlToModel(t)); });
    return 0;
}
