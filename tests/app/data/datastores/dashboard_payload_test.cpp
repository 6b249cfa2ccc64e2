#include "core/config/http_config.h"
#include "data/datastores/app_service.h"

#include "account_service/account_service_standin.h"

#include <gtest/gtest.h>

using velmorant::AppService;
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
