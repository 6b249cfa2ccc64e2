/*
 * Tests the static SVG byte cache with a fake fetch source installed for each test. Addresses are
 * fetched once, by their bare form, and a fetch that throws leaves nothing cached.
 */
#include "core/widgets/cached_network_svg_image.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using velmorant::CachedNetworkSVGImage;
using velmorant::testing::runTask;

namespace {

class SvgCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CachedNetworkSVGImage::fileByes().clear();
        // The fake records every address asked for and throws for any that contains "fail". It
        // captures this, so TearDown empties the source before the fixture goes.
        CachedNetworkSVGImage::imageFileSource() = [this](QString address) -> QCoro::Task<QByteArray> {
            fetched << address;
            if (address.contains(QLatin1String("fail")))
                throw std::runtime_error("download failed");
            co_return "<svg>" + address.toUtf8() + "</svg>";
        };
    }
    void TearDown() override
    {
        CachedNetworkSVGImage::imageFileSource() = {};
        CachedNetworkSVGImage::fileByes().clear();
    }
    QStringList fetched;
};

} // namespace

TEST_F(SvgCacheTest, AddressesDifferingAfterTheQueryShareOneFetchOfTheBareAddress)
{
    // Both addresses strip to the same bare one, so the second pre-cache finds the entry already
    // held and fetches nothing.
    runTask(CachedNetworkSVGImage::preCache(QStringLiteral("https://icons.test/de.svg?v=1")));
    runTask(CachedNetworkSVGImage::preCache(QStringLiteral("https://icons.test/de.svg?v=2")));
    EXPECT_EQ(fetched, QStringList{QStringLiteral("https://icons.test/de.svg")});
    EXPECT_EQ(CachedNetworkSVGImage::fileByes().value(QStringLiteral("https://icons.test/de.svg")),
              QByteArray("<svg>https://icons.test/de.svg</svg>"));
}

TEST_F(SvgCacheTest, FailuresAreSwallowedAndLeaveNoEntry)
{
    // runTask returns normally here, which shows that preCache swallowed the thrown error.
    runTask(CachedNetworkSVGImage::preCache(QStringLiteral("https://icons.test/fail.svg")));
    EXPECT_TRUE(CachedNetworkSVGImage::fileByes().isEmpty());
    CachedNetworkSVGImage::imageFileSource() = {};
    runTask(CachedNetworkSVGImage::preCache(QStringLiteral("https://icons.test/x.svg")));
    EXPECT_TRUE(CachedNetworkSVGImage::fileByes().isEmpty()) << "no image cache: nothing held";
}
