#include "core/config/http_config.h"
#include "data/datastores/app_service.h"
#include "data/datastores/dashboard_payload.h"

#include "core/json/parse.h"
#include "data/models/rp/login_rp/dashboard_reader.h"

#include "../bench/dashboard_generator.h"
#include "account_service/account_service_standin.h"
#include "support/hostile_dashboards.h"

#include <gtest/gtest.h>

using velmorant::AppService;
using velmorant::DashboardPayload;
using velmorant::PayloadError;

namespace {

QString packed(const QByteArray &json)
{
    return QString::fromLatin1(velmorant::tools::AccountServiceStandin::gzip(json).toBase64());
}

} // namespace

// The JSON inside the payload is decompressed up to the limit and no further.
TEST(DashboardPayload, DecompressionStopsAtTheLimit)
{
    const QByteArray json = R"({"token":")" + QByteArray(40000, 'x') + R"("})";
    EXPECT_EQ(AppService::_decompressDashboard(packed(json), json.size())["token"].get<std::string>().size(), 40000u);
    EXPECT_THROW(AppService::_decompressDashboard(packed(json), json.size() - 1), PayloadError);

    // A small payload of zeros that unpacks past the limit fails without unpacking it all.
    const QByteArray zeros(AppService::dashboardJsonLimit + 1, '\0');
    const QString bomb = packed(zeros);
    ASSERT_LT(bomb.size(), 200 * 1024);
    EXPECT_THROW(AppService::_decompressDashboard(bomb), PayloadError);
    EXPECT_EQ(AppService::dashboardJsonLimit, 64 * 1024 * 1024);
}

// The shapes that ended or froze the reader are refused while they are read,
// as a corrupted payload is.
TEST(DashboardPayload, HostileShapesAreRefusedByTheDashboardLimits)
{
    for (const velmorant::testing::HostileDashboard &hostile : velmorant::testing::hostileDashboards()) {
        try {
            static_cast<void>(AppService::_decompressDashboard(packed(hostile.json)));
            ADD_FAILURE() << hostile.name << ": read";
        } catch (const PayloadError &error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("the payload is beyond the dashboard's limits"))
                << hostile.name << ": " << error.what();
        }
    }
}

// The largest dashboards the service sends (5,000 servers, every kind, and
// the heaviest kind alone) are within the limits and read, whole and a few
// servers at a time, into the record the library's own parser gave.
TEST(DashboardPayload, TheLargestRealDashboardsReadAsBefore)
{
    using namespace velmorant::bench;
    const std::vector<Kind> every(kAllKinds.begin(), kAllKinds.end());
    for (const std::vector<Kind> &kinds : {every, std::vector<Kind>{Kind::SingBox}}) {
        const QByteArray json = QByteArray::fromStdString(dashboard(kinds, 5000).dump());
        const std::string before =
            velmorant::Data::fromJson(velmorant::json::Json::parse(json.toStdString())).toJson().dump();

        EXPECT_EQ(velmorant::Data::fromJson(AppService::_decompressDashboard(packed(json))).toJson().dump(), before);

        velmorant::json::SteppedParse parse(json.toStdString(), DashboardPayload::limits());
        while (!parse.step(1000)) {
        }
        velmorant::DashboardReader reader(parse.take(), {});
        int steps = 0;
        while (!reader.step(7))
            ++steps;
        EXPECT_GT(steps, 5000 / 7) << "a few servers a step";
        EXPECT_EQ(reader.take().toJson().dump(), before);
    }
}
