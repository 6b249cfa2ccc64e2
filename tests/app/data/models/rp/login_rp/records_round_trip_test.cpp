#include "data/datastores/local/singletons.h"
#include "data/models/rp/login_rp/server_records.h"
#include "dashboard_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace velmorant;
using json::Json;

namespace {

// Every server in a dashboard text, a group list or a lone server object.
void collectServers(const Json &value, std::vector<Json> &servers)
{
    if (value.is_object() && value.contains("authorization_string") && value.contains("protocol_type")) {
        servers.push_back(value);
        return;
    }
    if (value.is_object() || value.is_array())
        for (const Json &item : value)
            collectServers(item, servers);
}

std::vector<std::pair<std::string, Json>> recordInputs()
{
    std::vector<std::pair<std::string, Json>> inputs{
        {"dashboard fixture", Json::parse(velmorant::testing::dashboardFixture())}};
    const QDir corpus(QStringLiteral(VELMORANT_SOURCE_DIR "/fuzz/corpus/dashboard_records"));
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        const Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (!value.is_discarded())
            inputs.emplace_back(name.toStdString(), value);
    }
    return inputs;
}

} // namespace

// Read, write, read: whatever a server reader accepts is written (as the
// dashboard cache, the selected server and a deep copy are) and read back.
TEST(RecordsRoundTrip, EveryServerReadIsWrittenAndReadBackTheSame)
{
    hasEmptyUsername() = false;
    const auto inputs = recordInputs();
    ASSERT_GT(inputs.size(), 10u) << "the fuzz corpus of the records was not found";
    std::size_t accepted = 0;
    for (const auto &[name, input] : inputs) {
        std::vector<Json> servers;
        collectServers(input, servers);
        for (const Json &server : servers) {
            SCOPED_TRACE(name + ": " + server.value("id", Json()).dump());
            std::optional<VpnService> read;
            try {
                read = VpnService::fromJson(server);
            } catch (const json::JsonTypeError &) {
                continue; // refused, as the country reader skips it
            }
            ++accepted;
            Json written;
            ASSERT_NO_THROW(written = read->toJson());
            ASSERT_NO_THROW(written = read->deepCopy().toJson());
            // The first read back may fill in a default (the holder's server name); then it stays.
            const Json second = VpnService::fromJson(Json::parse(written.dump())).toJson();
            EXPECT_EQ(VpnService::fromJson(second).toJson(), second);
        }
    }
    EXPECT_GT(accepted, 15u);
}

// The holder of a server outside the sing-box family may carry a sing-box
// section whose DNS has no rule list; it is read, so it must be written.
TEST(RecordsRoundTrip, ASingBoxDnsWithoutRulesInAnXrayServerIsWrittenBack)
{
    const Json server = Json::parse(R"({"id": "x", "protocol_type": "v2ray_protocol",
        "authorization_string": "trojan://pw@192.0.2.1:443?sni=t.test",
        "config": {"singboxCoreConfig": true, "dns": {"servers": [{"tag": "local", "address": "local"}]}}})");
    const VpnService read = VpnService::fromJson(server);
    ASSERT_TRUE(read.config.singboxCoreConfig.has_value());
    const Json written = read.toJson();
    EXPECT_EQ(written.at("config").at("singboxCoreConfig").value("dns", Json()), server["config"]["dns"]);
    EXPECT_NO_THROW(read.deepCopy().toJson());
}
