#include "core/widgets/network_image_cache.h"

#include "account_service/account_service_standin.h"
#include "core/widgets/cached_network_svg_image.h"
#include "services/database_plugin.h"
#include "ui/widgets/show_image_by_type.h"

#include "support/spin.h"
#include "support/task_runner.h"
#include "support/test_certificates.h"

#include <QSqlDatabase>

#include <velmorant/embedder/messenger.h>
#include <velmorant/embedder/plugin_registry.h>

#include "support/fake_registrar.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace velmorant;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;
using velmorant::testing::TestCertificateAuthority;
using velmorant::tools::AccountServiceStandin;

namespace {

// A 30 by 30 icon filled with one colour; later tests read a pixel of the drawn control to find
// this fill.
const QByteArray kIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">)"
                         R"(<rect width="30" height="30" fill="#00C853"/></svg>)";

// A pre-cache started without waiting that counts its end.
QCoro::Task<void> preCacheCounted(QString address, int *ended)
{
    // The caller does not await this, so each call runs up to its first suspension and returns,
    // and several can be in flight at once.
    co_await CachedNetworkSVGImage::preCache(address);
    ++*ended;
}

using Registrar = velmorant::testing::FakeRegistrar;

// The image cache over the host's real database service, downloading from the
// local HTTPS stand-in on a clock the test moves.
class ImageCacheOverTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        ASSERT_NE(service.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        // The database plugin registers its service on the fake registrar's messenger, and the
        // cache's index uses that service.
        host::DatabasePlugin::registerWith(registrar);
        database = registrar->messenger()->service<embedder::DatabaseService>();
        ASSERT_TRUE(database);
        CachedNetworkSVGImage::fileByes().clear();
        // Static state left by other tests is emptied before the shared cache is set: no held
        // bytes and no replacement fetch source.
        CachedNetworkSVGImage::imageFileSource() = {};
        NetworkImageCache::setShared(makeCache());
    }
    void TearDown() override
    {
        // The cache reads `now` through a lambda that captures this, so it is dropped here, before
        // the fixture's members go.
        NetworkImageCache::setShared(nullptr);
        CachedNetworkSVGImage::fileByes().clear();
    }

    std::unique_ptr<NetworkImageCache> makeCache()
    {
        NetworkImageCache::Options options;
        options.folder = dir.path() + QStringLiteral("/imageCache");
        options.database = database;
        options.extraCaCertificates = authority.caCertificates();
        // Reads the fixture's `now` on each call, so a test moves the cache's clock by assigning
        // it: three seconds ends the failure back-off, and 31 days passes the freshness of a
        // stored file.
        options.now = [this] { return now; };
        return std::make_unique<NetworkImageCache>(std::move(options));
    }

    QString address(const QString &path) const
    {
        return QStringLiteral("https://localhost:%1%2").arg(service.port()).arg(path);
    }
    void serve(const QString &path, int status, const QByteArray &body)
    {
        service.setReply(path, {status, body, "image/svg+xml"});
    }
    QStringList storedFiles() const
    {
        // The picture files; the index stands beside them.
        return QDir(dir.path() + QStringLiteral("/imageCache"))
            .entryList(QDir::Files)
            .filter(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")));
    }
    int requestsFor(const QString &path) const
    {
        // Matches on the path alone, which holds no query, so requests for one file under any
        // query count together.
        return static_cast<int>(std::count_if(service.requests().begin(), service.requests().end(),
                                              [&](const auto &request) { return request.path == path; }));
    }

    TestCertificateAuthority authority;
    AccountServiceStandin service;
    std::shared_ptr<Registrar> registrar = std::make_shared<Registrar>();
    std::shared_ptr<embedder::DatabaseService> database;
    QTemporaryDir dir;
    // A fixed start time, so back-off and freshness depend only on what the tests add to it.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST_F(ImageCacheOverTls, AddressesDifferingAfterTheQueryShareOneDownloadOfTheBareAddress)
{
    serve(QStringLiteral("/icons/de.svg"), 200, kIcon);
    // All start before any ends: the later ones join the first's download, and
    // each of them gets the whole file (not the first joiner only).
    int ended = 0;
    preCacheCounted(address(QStringLiteral("/icons/de.svg?v=1")), &ended);
    preCacheCounted(address(QStringLiteral("/icons/de.svg?v=2")), &ended);
    preCacheCounted(address(QStringLiteral("/icons/de.svg?v=3")), &ended);
    ASSERT_TRUE(spinUntil([&] { return ended == 3; }));
    const QString key = address(QStringLiteral("/icons/de.svg"));

    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().front().query, QString()) << "fetched without its query";
    EXPECT_EQ(CachedNetworkSVGImage::fileByes().value(key), kIcon);
    EXPECT_EQ(NetworkImageCache::shared().downloadsStarted(), 1);
    // One file is on disk, named from the bare address rather than from any of the queried ones.
    EXPECT_EQ(storedFiles(), QStringList{NetworkImageCache::fileNameFor(key)}) << "named by the address's SHA-256";

    // Held: a further pre-cache touches neither the disk nor the network.
    runTask(CachedNetworkSVGImage::preCache(address(QStringLiteral("/icons/de.svg?v=4"))));
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ImageCacheOverTls, AFailedDownloadIsKeptNowhereAndRepaintsWaitForTheBackOff)
{
    serve(QStringLiteral("/icons/fr.svg"), 500, "oops");
    CachedNetworkSVGImage control(address(QStringLiteral("/icons/fr.svg")));
    control.show();
    // Showing the control starts a download. The wait ends once the 500 has come back and the
    // control stops waiting.
    ASSERT_TRUE(spinUntil([&] { return requestsFor(QStringLiteral("/icons/fr.svg")) == 1 && !control.isWaiting(); }));
    // Twenty repaints with events processed between them, all at the same clock time, so each
    // falls inside the back-off.
    for (int i = 0; i < 20; ++i) {
        control.repaint();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requestsFor(QStringLiteral("/icons/fr.svg")), 1) << "repaints inside the back-off stay off the network";
    EXPECT_EQ(NetworkImageCache::shared().downloadsStarted(), 1);
    EXPECT_TRUE(CachedNetworkSVGImage::fileByes().isEmpty());
    EXPECT_TRUE(storedFiles().isEmpty());

    // After the back-off the next drawing tries again and then shows the icon.
    serve(QStringLiteral("/icons/fr.svg"), 200, kIcon);
    // Three seconds past the failure on the injected clock; nothing waits in real time.
    now = now.addSecs(3);
    ASSERT_TRUE(spinUntil([&] {
        control.repaint();
        return CachedNetworkSVGImage::fileByes().contains(control.address());
    }));
    EXPECT_EQ(requestsFor(QStringLiteral("/icons/fr.svg")), 2);
    // Pixel (15, 15) lies inside the icon's rectangle, so once the icon is drawn it shows the fill
    // colour.
    ASSERT_TRUE(spinUntil([&] { return control.grab().toImage().pixelColor(15, 15) == QColor(0x00, 0xC8, 0x53); }));
}

TEST_F(ImageCacheOverTls, PicturesThatAreNotSafeSvgUnderTheLimitAreRefused)
{
    QByteArray oversized = kIcon;
    // A comment of 1,048,576 'x' bytes put before <rect> keeps the SVG well formed but pushes it
    // over the one-mebibyte limit.
    oversized.insert(oversized.indexOf("<rect"), "<!--" + QByteArray(1024 * 1024, 'x') + "-->");
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"plain text", "hello"},
        {"html", "<html><body>hi</body></html>"},
        {"over one mebibyte", oversized},
        {"outside file", R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
                         R"(<image xlink:href="file:///etc/hostname" width="9" height="9"/></svg>)"},
    };
    for (const auto &c : cases) {
        // Spaces become underscores, so "over one mebibyte" is served at
        // /bad/over_one_mebibyte.svg.
        const QString path = QStringLiteral("/bad/%1.svg").arg(QString::fromLatin1(c.name).replace(' ', '_'));
        serve(path, 200, c.body);
        EXPECT_THROW(runTask(NetworkImageCache::shared().getSingleFile(address(path))), ImageCacheError) << c.name;
    }
    // Every refusal comes before storing, so the folder holds no picture file.
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(ImageCacheOverTls, AServerOutsideTheTrustedRootsIsRefused)
{
    serve(QStringLiteral("/icons/tr.svg"), 200, kIcon);
    // A cache of its own in another folder, with no extra roots and options.now left unset, so
    // nothing it does touches the shared cache's files.
    NetworkImageCache::Options options;
    options.folder = dir.path() + QStringLiteral("/untrusting");
    options.database = database;
    NetworkImageCache untrusting(std::move(options));
    EXPECT_THROW(runTask(untrusting.getSingleFile(address(QStringLiteral("/icons/tr.svg")))), ImageCacheError);
    EXPECT_TRUE(service.requests().empty()) << "the handshake fails before any request";
}

TEST_F(ImageCacheOverTls, ARestartReadsTheStoredFileWithoutADownload)
{
    serve(QStringLiteral("/icons/ir.svg"), 200, kIcon);
    const QString icon = address(QStringLiteral("/icons/ir.svg"));
    EXPECT_EQ(runTask(NetworkImageCache::shared().getSingleFile(icon)), kIcon);
    // Dropping the shared cache and the held bytes leaves only what the folder and the database
    // index keep.
    NetworkImageCache::setShared(nullptr);
    CachedNetworkSVGImage::fileByes().clear();

    NetworkImageCache::setShared(makeCache());
    runTask(CachedNetworkSVGImage::preCache(icon));
    EXPECT_EQ(CachedNetworkSVGImage::fileByes().value(icon), kIcon);
    // There is still only the first request, and the new cache counts no download: the bytes came
    // from the stored file.
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(NetworkImageCache::shared().downloadsStarted(), 0);

    // Past its freshness the file is fetched again; a failure then keeps the old copy.
    serve(QStringLiteral("/icons/ir.svg"), 503, {});
    now = now.addDays(31);
    // After 31 days the cache asks again (the second request) and gets a 503, yet it still returns
    // the stored bytes.
    EXPECT_EQ(runTask(NetworkImageCache::shared().getSingleFile(icon)), kIcon);
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(ImageCacheOverTls, ARasterAddressIsDrawnInACircle)
{
    QImage square(60, 60, QImage::Format_ARGB32);
    square.fill(QColor(0xE5, 0x39, 0x35));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(square.save(&buffer, "PNG"));
    serve(QStringLiteral("/avatars/a.png"), 200, png);
    serve(QStringLiteral("/avatars/b.png"), 200, "<html>not a picture</html>");

    ShowImageByType picture(address(QStringLiteral("/avatars/a.png")));
    picture.show();
    ASSERT_TRUE(spinUntil([&] { return picture.hasRaster(); }));
    const QImage drawn = picture.grab().toImage();
    // A point inside the circle shows the square's colour, while the corner outside it does not.
    EXPECT_EQ(drawn.pixelColor(15, 15), QColor(0xE5, 0x39, 0x35));
    EXPECT_NE(drawn.pixelColor(0, 0), QColor(0xE5, 0x39, 0x35)) << "clipped to a circle";

    // HTML asked for as ImageKind::Raster is refused rather than stored.
    EXPECT_THROW(
        runTask(NetworkImageCache::shared().getSingleFile(address(QStringLiteral("/avatars/b.png")), ImageKind::Raster)),
        ImageCacheError)
        << "not a raster picture";
}

TEST_F(ImageCacheOverTls, TheSharedCacheClosesItsIndexWhenTheEventLoopEnds)
{
    // The shared cache opened a Qt Sql connection for its index when it was set up.
    ASSERT_FALSE(QSqlDatabase::connectionNames().isEmpty()) << "the shared cache holds its index open";
    // What QCoreApplication::exec does as it returns; the program's static
    // objects go only later, after Qt Sql's own.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST(AcceptableSvg, OnlySelfContainedSvgDocumentsPass)
{
    // Wraps the inner markup in an svg root that declares both namespaces and a 4 by 4 size.
    const auto svg = [](const char *inner) {
        return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                          R"( width="4" height="4">)")
               + inner + "</svg>";
    };
    // Internal references (#g, #a) and data: images pass. Anything that reaches outside the
    // document fails, whether by href, a style url, @import, an external entity or a stylesheet
    // instruction, and so do non-SVG, empty and malformed input.
    const struct {
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {svg(R"(<rect width="4" height="4"/>)"), true},
        {svg(R"svg(<defs><linearGradient id="g"/></defs><rect fill="url(#g)" width="4" height="4"/>)svg"), true},
        {svg(R"(<use xlink:href="#a"/><rect id="a" width="1" height="1"/>)"), true},
        {svg(R"(<image href="data:image/png;base64,AAAA" width="1" height="1"/>)"), true},
        {svg(R"(<image href="https://tracker.test/x.png" width="1" height="1"/>)"), false},
        {svg(R"(<use xlink:href="other.svg#a"/>)"), false},
        {svg(R"svg(<rect style="fill:url(https://x.test/p.svg#g)" width="4" height="4"/>)svg"), false},
        {svg(R"(<style>@import url(https://x.test/a.css);</style>)"), false},
        {R"(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/hostname">]><svg xmlns="http://www.w3.org/2000/svg">&x;</svg>)",
         false},
        {R"(<?xml-stylesheet href="https://x.test/a.css"?><svg xmlns="http://www.w3.org/2000/svg"/>)", false},
        {"<html/>", false},
        {"", false},
        {svg("<rect"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAcceptableSvg(c.bytes, 1024 * 1024), c.accepted) << c.bytes.toStdString();
    // The same accepted rectangle fails once the limit is 40 bytes, since the wrapper alone is
    // longer than that.
    EXPECT_FALSE(isAcceptableSvg(svg(R"(<rect width="4" height="4"/>)"), 40)) << "over the limit";
}
