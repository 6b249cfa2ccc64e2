// The chosen server over the real settings file: selected at once and again at
// the next start; one whose record no start builds (the dashboard's bounds let
// a server carry tens of megabytes of routing) is chosen without holding the loop.
#include "logic/main_controller.h"

#include "core/json/write.h"
#include "core/plugin_port/start_size.h"
#include "data/datastores/app_service.h"
#include "services/preferences_plugin.h"

#include "support/loop_turns.h"
#include "support/presented.h"
#include "support/settings_store_fixture.h"

#include <QTimer>

using namespace velmorant;
using json::Json;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

const std::string kLink = "vless://0b9c3f62-1c52-4d64-9a5e-2d3c47a1f0aa@203.0.113.7:443?type=tcp&encryption=none#s";

std::string domainOf(std::size_t rule, std::size_t entry)
{
    return "r" + std::to_string(rule) + "-" + std::to_string(entry) + ".test";
}

// A share-link server with `rules` routing rules of `domains` entries, as the service writes it.
Json linkServerJson(const std::string &id, std::size_t rules, std::size_t domains)
{
    Json list = Json::array();
    for (std::size_t r = 0; r < rules; ++r) {
        Json entries = Json::array();
        for (std::size_t d = 0; d < domains; ++d)
            entries.push_back(domainOf(r, d));
        list.push_back({{"type", "field"}, {"domain", std::move(entries)}, {"outboundTag", "direct"}});
    }
    return {{"id", id},
            {"name", "Frankfurt " + id},
            {"protocol_type", "v2ray_protocol"},
            {"authorization_string", kLink},
            {"config", rules > 0 ? Json{{"routing", {{"rules", std::move(list)}}}} : Json::object()}};
}

// The same record built as the dashboard's reader builds it, without the
// JSON in between: millions of JSON values take minutes to make in a test build.
VpnService linkServerWithRules(const std::string &id, std::size_t rules, std::size_t domains)
{
    VpnService server = VpnService::fromJson(linkServerJson(id, 0, 0));
    v2ray::V2Routing routing;
    routing.rules.emplace();
    routing.rules->reserve(rules);
    for (std::size_t r = 0; r < rules; ++r) {
        v2ray::Rule rule(std::string("direct"));
        rule.domain.emplace();
        rule.domain->reserve(domains);
        for (std::size_t d = 0; d < domains; ++d)
            rule.domain->push_back(domainOf(r, d));
        routing.rules->push_back(std::move(rule));
    }
    server.config.routing = std::move(routing);
    server.config.v2rayCoreConfig->routing = server.config.routing; // the reader's last step
    return server;
}

class ServerChoice : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        startRun();
    }
    void TearDown() override
    {
        controller.reset();
        SettingsStoreTest::TearDown();
    }

    // A start of the program over the settings file the last run left; the
    // last run's store ends first, finishing its writes as the program's end does.
    void startRun()
    {
        controller.reset();
        LocalStorageProvider::prefs.reset();
        file.reset();
        file = std::make_shared<host::PreferencesFileStore>(path);
        messenger.publishService(file);
        open();
        controller = velmorant::testing::presented<MainController>(
            AppRepository(std::make_shared<AppService>(), session), records);
        runTask(controller->onInit());
    }

    // What a fresh read of the file finds under the selection's key.
    std::optional<QString> storedChoice() const
    {
        return host::PreferencesFileStore(path).getString(QStringLiteral("selectedVpnService"));
    }
    std::optional<std::string> selectedId() const
    {
        const auto &selected = controller->selectedVpnService();
        return selected ? selected->id : std::nullopt;
    }

    const QString path = root.filePath(QStringLiteral("preferences/shared_preferences.json"));
    std::shared_ptr<host::PreferencesFileStore> file;
    std::unique_ptr<MainController> controller;
};

} // namespace

TEST_F(ServerChoice, AServerAStartBuildsIsSelectedAtOnceAndAgainAtTheNextStart)
{
    const std::size_t values = StartSize::kBound.values;
    const struct {
        const char *name;
        VpnService server;
    } rows[] = {
        {"an ordinary server", VpnService::fromJson(linkServerJson("ordinary", 0, 0))},
        // A rule, its type, its tag, its list and the list's entries are its values.
        {"a record at the start's bound", VpnService::fromJson(linkServerJson("at-bound", values / 22, 18))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(StartSize::withinBound(StartSize::weightOf(row.server, nullptr, nullptr)));
        const std::optional<QString> before = storedChoice();
        controller->setVpnService(row.server);
        EXPECT_EQ(selectedId(), row.server.id);
        ASSERT_TRUE(spinUntil([&] { return storedChoice() != before; })) << "on disk before the program ends";

        startRun();
        ASSERT_EQ(selectedId(), row.server.id);
        EXPECT_EQ(json::write(controller->selectedVpnService()->toJson()), json::write(row.server.toJson()))
            << "the whole record, its engine configuration built anew";
    }
}

TEST_F(ServerChoice, ARecordAtTheDashboardsBoundsIsSelectedWithoutHoldingTheLoop)
{
    // The record made without JSON is the one the reader makes.
    EXPECT_EQ(json::write(linkServerWithRules("r", 3, 4).toJson()),
              json::write(VpnService::fromJson(linkServerJson("r", 3, 4)).toJson()));

    runTask(SharedStore::setLanguage(QStringLiteral("fa")));
    controller->setVpnService(VpnService::fromJson(linkServerJson("ordinary", 0, 0)));
    ASSERT_TRUE(spinUntil([&] { return storedChoice().has_value(); }));

    // 90,000 rules of 18 domains: about as many values as a whole dashboard may hold.
    const VpnService huge = linkServerWithRules("huge", 90'000, 18);
    ASSERT_FALSE(StartSize::withinBound(StartSize::weightOf(huge, nullptr, nullptr)));
    velmorant::testing::LongestTurn turns;
    QTimer::singleShot(0, controller.get(), [&] { controller->setVpnService(huge); }); // a turn of its own, as a tap
    ASSERT_TRUE(spinUntil([&] { return selectedId() == huge.id; }));
    ASSERT_TRUE(runTask(SharedStore::set(QStringLiteral("sendTrafficTime"), QStringLiteral("5"))))
        << "with every change made before it on disk";
    EXPECT_LT(turns.longest(), std::chrono::milliseconds(100));
    EXPECT_FALSE(storedChoice()) << "not kept, and no earlier choice stands for it";

    startRun();
    EXPECT_FALSE(controller->selectedVpnService());
    EXPECT_EQ(SharedStore::getLanguage(), QStringLiteral("fa")) << "the rest of the file as it was";
}
