// A 5,000-server dashboard reply through the program's own path (reply
// object, decryption, base64 and gzip, JSON, record readers with their engine
// configurations) against decoding the same bytes by hand: AES-CBC, inflate and
// a JSON parse on OpenSSL, zlib and nlohmann-json. One figure per kind of
// server and one for a mix of all of them.
#include "bench_report.h"
#include "dashboard_generator.h"
#include "opened_store.h"

#include "account_service/account_service_standin.h"
#include "core/config/http_config.h"
#include "core/config/local_storage.h"
#include "data/datastores/app_service.h"
#include "data/models/rp/login_rp/login_rp.h"

#include <QApplication>

#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

using namespace velmorant;
using namespace velmorant::bench;

namespace {

constexpr int kServers = 5000;

std::string fromBase64(const std::string &text)
{
    std::string out(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        throw std::runtime_error("not base64");
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it)
        ++padding;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

std::string decryptCbc(const std::string &encrypted, const QByteArray &key, const QByteArray &iv)
{
    std::string out(encrypted.size() + 16, '\0');
    int written = 0;
    int last = 0;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const bool ok =
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()))
            == 1
        && EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(encrypted.data()),
                             static_cast<int>(encrypted.size()))
               == 1
        && EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        throw std::runtime_error("does not decrypt");
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

std::string inflateGzip(const std::string &compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflate");
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("not gzip");
    return out;
}

// The baseline: the same bytes decoded by hand. Returns the number of groups, so nothing is optimised away.
std::size_t baseline(const QByteArray &body, const QByteArray &key, const QByteArray &iv)
{
    const Json reply = Json::parse(body.constBegin(), body.constEnd());
    const std::string plain = decryptCbc(fromBase64(reply.at("data").get<std::string>()), key, iv);
    const Json dashboard = Json::parse(inflateGzip(fromBase64(plain)));
    return dashboard.at("Services").size();
}

// The program's reading of a dashboard reply, step by step as its payload reader takes it.
Data programRead(const QByteArray &body)
{
    const Json object = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    const auto payload = object.find("data");
    if (payload == object.end() || !payload->is_string())
        throw std::runtime_error("no payload");
    const Json dashboard = AppService::_decompressDashboard(decrypt(QString::fromStdString(payload->get<std::string>())));
    std::string token;
    return Data::fromJson(dashboard, [&token](const std::string &t) { token = t; });
}

// Servers read with what their start needs: an engine configuration, or OpenConnect's user.
int readyServers(const Data &data)
{
    int ready = 0;
    // By reference: a copy of every record here would be the count's cost, not the reading's.
    if (!data.services)
        return 0;
    for (const Protocols &group : *data.services) {
        if (!group.countries)
            continue;
        for (const CountryServices &country : *group.countries) {
            if (!country.servers)
                continue;
            for (const VpnService &server : *country.servers) {
                if (server.config.v2rayCoreConfig || server.config.singboxCoreConfig || server.username)
                    ++ready;
            }
        }
    }
    return ready;
}

double millisecondsOf(const std::function<void()> &step)
{
    const long long start = processCpuNs();
    step();
    return static_cast<double>(processCpuNs() - start) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    silenceLibraryPrint();
    OpenedStore store;
    const int rounds = settingOr("BENCH_DASHBOARD_ROUNDS", 7);

    const KeyProvider keys;
    const QByteArray key = keys.ENCRYPT_KEY().toUtf8();
    const QByteArray iv = keys.ENCRYPT_KEY_IV().toUtf8();

    std::vector<std::pair<std::string, std::vector<Kind>>> cases;
    for (const Kind kind : kAllKinds)
        cases.push_back({kindName(kind), {kind}});
    cases.push_back({"mix of all kinds", std::vector<Kind>(kAllKinds.begin(), kAllKinds.end())});

    say("dashboard of %d servers: reply to records (CPU time, median of %d after a warm-up) beside AES + inflate + "
        "JSON parse\n",
        kServers, rounds);
    bool allRead = true;
    for (const auto &[name, kinds] : cases) {
        const QByteArray json = QByteArray::fromStdString(dashboard(kinds, kServers).dump());
        const QByteArray body = "{\"data\":\"" + tools::AccountServiceStandin::encodePayload(json, key, iv) + "\"}";
        std::vector<double> program;
        std::vector<double> base;
        std::size_t groups = 0;
        int ready = 0;
        // One unmeasured round first: the allocator's arenas and the code are warm for every measured one.
        groups += baseline(body, key, iv);
        ready = readyServers(programRead(body));
        for (int round = 0; round < rounds; ++round) {
            // Alternating order: neither always runs on warm caches.
            const auto runBaseline = [&] { base.push_back(millisecondsOf([&] { groups += baseline(body, key, iv); })); };
            const auto runProgram = [&] {
                program.push_back(millisecondsOf([&] { ready = readyServers(programRead(body)); }));
            };
            if (round % 2) {
                runProgram();
                runBaseline();
            } else {
                runBaseline();
                runProgram();
            }
        }
        report("dashboard, " + name + " (" + std::to_string(json.size() / 1024) + " KiB JSON)", median(program),
               median(base), "ms", "<= 1.5x");
        if (ready != kServers || groups == 0) {
            say("  only %d of %d servers were read with their configuration\n", ready, kServers);
            allRead = false;
        }
    }
    return allRead ? 0 : 1;
}
