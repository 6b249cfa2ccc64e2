/*
 * A disk cache of images keyed by address. Each file is named by the SHA-256 of its address, and
 * an SQL table reached through DatabaseService holds each entry's expiry. getSingleFile serves a
 * fresh stored file; otherwise it joins a download already running for that address, honours a
 * per-address back-off after failures, or downloads, checks, stores and returns. When a download
 * fails or waits out its back-off, a stale stored copy is returned if one exists. shared() builds
 * one process-wide instance from platform services and releases it when the loop ends or the
 * application goes.
 */
#include "core/widgets/network_image_cache.h"

#include "core/config/http_client.h"
#include "core/plugin_port/platform.h"
#include "core/utils/application_end.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSvgRenderer>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

namespace velmorant {

namespace {

// Every url(...) in a text points inside the document ("#id").
bool onlyLocalUrls(QStringView text)
{
    static const QRegularExpression url(QStringLiteral(R"(url\s*\(\s*['"]?\s*([^'")\s]*))"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto matches = url.globalMatch(text);
    while (matches.hasNext()) {
        if (!matches.next().captured(1).startsWith(QLatin1Char('#')))
            return false;
    }
    // Any @import fails the text, whatever its url() values say.
    return !text.contains(QLatin1String("@import"), Qt::CaseInsensitive);
}

bool localReference(QStringView value)
{
    const QStringView trimmed = value.trimmed();
    // "#id" references and data: URIs count as inside the document; surrounding blanks are
    // ignored.
    return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

std::unique_ptr<NetworkImageCache> &sharedCache()
{
    // The holder is allocated once and never deleted, so it outlives static destruction. The cache
    // inside it is reset by the hooks set in releaseWithTheLoop.
    static auto *const cache = new std::unique_ptr<NetworkImageCache>;
    return *cache;
}

// The shared cache goes when the event loop ends, or with the application
// object, first thing as that is destroyed, where no loop ran: its index
// lives in Qt Sql, and its network thread closes its connections through the
// application's plug-in paths.
void releaseWithTheLoop()
{
    static bool connected = false;
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application object, no release is arranged.
    if (!application)
        return;
    // The aboutToQuit connection is made once per application object. The release hook clears
    // `connected`, so a later application object gets its own connection.
    if (!std::exchange(connected, true))
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { sharedCache().reset(); });
    releaseWithApplication([] {
        connected = false;
        sharedCache().reset();
    });
}

} // namespace

bool isAcceptableSvg(const QByteArray &bytes, qsizetype maxBytes)
{
    // Size is checked before any parsing.
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return false;
    QXmlStreamReader xml(bytes);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities could pull in outside files or blow up on expansion.
            if (xml.text().contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
                return false;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"), Qt::CaseInsensitive) == 0)
                return false;
            break;
        case QXmlStreamReader::StartElement:
            // Only the first element must be <svg>; the elements inside it are not restricted by
            // name.
            if (!sawRoot && xml.name() != QLatin1String("svg"))
                return false;
            sawRoot = true;
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                // name() is the local name, so xlink:href is checked here as well as plain href.
                if (attribute.name() == QLatin1String("href") && !localReference(attribute.value()))
                    return false;
                if (!onlyLocalUrls(attribute.value()))
                    return false;
            }
            break;
        case QXmlStreamReader::Characters:
            // Character data includes the text of <style> elements.
            if (!onlyLocalUrls(xml.text()))
                return false;
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !sawRoot)
        return false;
    // Well-formed XML with an svg root is still refused unless Qt's renderer accepts it.
    return QSvgRenderer(bytes).isValid();
}

NetworkImageCache::NetworkImageCache(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Each failure throws, and shared() does not catch it, so the first caller sees the exception
    // and no instance is kept.
    if (!m_options.database)
        throw ImageCacheError("image cache: no database service");
    if (!QDir().mkpath(m_options.folder))
        throw ImageCacheError("image cache: cannot make its folder");
    QString error;
    m_handle = m_options.database->openDatabase(m_options.folder + QStringLiteral("/imageCache.db"), &error);
    if (m_handle < 0)
        throw ImageCacheError("image cache: cannot open its index: " + error.toStdString());
    // key is the primary key, so store's INSERT OR REPLACE keeps one row per address.
    if (!sql(QStringLiteral("CREATE TABLE IF NOT EXISTS cacheObject (key TEXT PRIMARY KEY, relativePath TEXT NOT NULL,"
                            " validTill INTEGER NOT NULL, touched INTEGER NOT NULL, length INTEGER NOT NULL)"),
             {}))
        throw ImageCacheError("image cache: cannot make its index table");
}

NetworkImageCache::~NetworkImageCache()
{
    if (m_handle >= 0)
        m_options.database->closeDatabase(m_handle);
}

QString NetworkImageCache::fileNameFor(const QString &address)
{
    // 64 hex characters, a valid file name whatever the address holds. storedFile derives the name
    // again from the address rather than reading relativePath.
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool NetworkImageCache::sql(const QString &statement, const QVariantList &arguments, QList<embedder::SqlRow> *rows)
{
    return m_options.database->execute(m_handle, statement, arguments, rows);
}

bool NetworkImageCache::acceptable(const QByteArray &bytes, ImageKind kind) const
{
    if (kind == ImageKind::Svg)
        return isAcceptableSvg(bytes, m_options.maxBytes);
    return !bytes.isEmpty() && bytes.size() <= m_options.maxBytes && !QImage::fromData(bytes).isNull();
}

std::optional<QByteArray> NetworkImageCache::storedFile(const QString &address, ImageKind kind, bool *stale)
{
    QList<embedder::SqlRow> rows;
    // A query failure and a missing row are both treated as no stored copy.
    if (!sql(QStringLiteral("SELECT relativePath, validTill FROM cacheObject WHERE key = ?"), {address}, &rows)
        || rows.isEmpty())
        return std::nullopt;
    QFile file(m_options.folder + QLatin1Char('/') + fileNameFor(address));
    QByteArray bytes;
    // A file over maxBytes is not read. The bytes stay empty, fail acceptable, and the row is
    // deleted.
    if (file.open(QIODevice::ReadOnly) && file.size() <= m_options.maxBytes)
        bytes = file.readAll();
    if (!acceptable(bytes, kind)) {
        // Gone or damaged on disk: forget it and fetch again.
        sql(QStringLiteral("DELETE FROM cacheObject WHERE key = ?"), {address});
        return std::nullopt;
    }
    *stale = rows.first().value(QStringLiteral("validTill")).toLongLong() <= m_options.now().toMSecsSinceEpoch();
    return bytes;
}

void NetworkImageCache::store(const QString &address, const QByteArray &bytes)
{
    const QString name = fileNameFor(address);
    QSaveFile file(m_options.folder + QLatin1Char('/') + name);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // earlier file in place and writes no row.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return; // still served from memory this time
    const qint64 now = m_options.now().toMSecsSinceEpoch();
    // With a stalePeriod of 7 days, an entry stored at time T has validTill T + 604800000.
    const qint64 validTill = now + std::chrono::duration_cast<std::chrono::milliseconds>(m_options.stalePeriod).count();
    sql(QStringLiteral("INSERT OR REPLACE INTO cacheObject (key, relativePath, validTill, touched, length)"
                       " VALUES (?, ?, ?, ?, ?)"),
        {address, name, validTill, now, bytes.size()});
}

QCoro::Task<void> NetworkImageCache::download(QString address, ImageKind kind, ImageDownload *into)
{
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        into->failure = QStringLiteral("not a web address");
        co_return;
    }
    // Counts only requests actually sent; bad addresses return before this.
    ++m_downloadsStarted;
    QNetworkRequest request(url);
    // A redirect is a failure, as for the account calls.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_options.transferTimeoutMs > 0)
        request.setTransferTimeout(m_options.transferTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_options.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_options.extraCaCertificates);
    request.setSslConfiguration(tls);

    QNetworkReply *reply = m_manager->get(request);
    bool tooLarge = false;
    const qsizetype limit = m_options.maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, &tooLarge](qint64 got, qint64 total) {
        // `total` is -1 when the length is unknown, so `got` still stops a body that streams past
        // the limit.
        if (got > limit || total > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    // An aborted reply's partial body is never read.
    QByteArray bytes = tooLarge ? QByteArray() : reply->readAll();
    reply->deleteLater();

    // The checks run in order: too large, then a transport error with no HTTP status, then any
    // status other than 200 (a 3xx included, since redirects are not followed), then the content
    // check. A 404 with an error set reads "status 404".
    if (tooLarge || bytes.size() > limit)
        into->failure = QStringLiteral("the file is too large");
    else if (error != QNetworkReply::NoError && status == 0)
        into->failure = errorText;
    else if (status != 200)
        into->failure = QStringLiteral("status %1").arg(status);
    else if (!acceptable(bytes, kind))
        into->failure = QStringLiteral("not an acceptable picture");
    if (!into->failure.isEmpty())
        co_return;
    // A failed store does not fail the call; the bytes are still returned.
    store(address, bytes);
    into->bytes = std::move(bytes);
}

QCoro::Task<QByteArray> NetworkImageCache::getSingleFile(QString address, ImageKind kind)
{
    // A second caller for the same address waits on the first caller's ImageDownload. The
    // shared_ptr keeps it alive after m_running drops it.
    if (const std::shared_ptr<ImageDownload> running = m_running.value(address)) {
        co_await qCoro(running.get(), &ImageDownload::finished);
        if (!running->failure.isEmpty())
            throw ImageCacheError(running->failure.toStdString());
        // A copy: every joiner reads these bytes, and QCoro moves from an
        // lvalue handed to co_return.
        co_return QByteArray(running->bytes);
    }

    bool stale = false;
    std::optional<QByteArray> stored = storedFile(address, kind, &stale);
    // A fresh stored copy never reaches the network or the back-off.
    if (stored && !stale)
        co_return *stored;

    const QDateTime now = m_options.now();
    // The back-off is consulted only without a fresh copy; during it, a stale copy is still
    // served.
    if (const auto backoff = m_backoff.constFind(address); backoff != m_backoff.cend() && now < backoff->retryAt) {
        if (stored)
            co_return *stored;
        throw ImageCacheError("waiting before the next try");
    }

    const auto download = std::make_shared<ImageDownload>();
    // Registered before the first await, so callers arriving during the download join it.
    m_running.insert(address, download);
    co_await this->download(address, kind, download.get());
    // Removed before `finished` is emitted, so a call made after this point starts a new attempt.
    // The copies are for this caller's own return.
    m_running.remove(address);
    const QString failure = download->failure;
    const QByteArray bytes = download->bytes;
    Q_EMIT download->finished();

    if (failure.isEmpty()) {
        m_backoff.remove(address);
        co_return bytes;
    }
    Backoff &next = m_backoff[address];
    // The delay doubles up to maxRetryDelay. With a first delay of 1 s and a cap of 60 s, it goes
    // 1, 2, 4 … 32, 60, 60 s. A success removes the entry, so the next failure starts again from
    // the first delay.
    next.delay = next.delay.count() == 0 ? m_options.firstRetryDelay : std::min(next.delay * 2, m_options.maxRetryDelay);
    // Measured from when the attempt ended, not when it began.
    next.retryAt = m_options.now().addMSecs(next.delay.count());
    if (stored)
        co_return *stored; // an old copy beats none
    throw ImageCacheError(failure.toStdString());
}

NetworkImageCache &NetworkImageCache::shared()
{
    // Built on first call from the platform's services. If construction throws, nothing is kept
    // and the next call tries again.
    if (!sharedCache()) {
        const auto directories = Platform::service<embedder::DirectoriesService>();
        Options options;
        options.folder = directories->applicationSupportDirectory() + QStringLiteral("/imageCache");
        options.database = Platform::service<embedder::DatabaseService>();
        options.extraCaCertificates = configuredExtraCaCertificates();
        sharedCache() = std::make_unique<NetworkImageCache>(std::move(options));
        releaseWithTheLoop();
    }
    return *sharedCache();
}

void NetworkImageCache::setShared(std::unique_ptr<NetworkImageCache> cache)
{
    // Any previous instance is destroyed here. Passing null clears it, so the next shared() builds
    // a new one.
    sharedCache() = std::move(cache);
    if (sharedCache())
        releaseWithTheLoop();
}

} // namespace velmorant
