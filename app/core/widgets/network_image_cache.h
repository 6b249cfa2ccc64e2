// The disk cache of network pictures behind the icon controls: one download in
// flight per address, files named by the SHA-256 of the address, an SQLite
// index through the host's database service, and a back-off after a failure.
#pragma once

#include <velmorant/embedder/services.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace velmorant {

class ImageCacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a stored file must be.
enum class ImageKind { Svg, Raster };

// True when the bytes are an SVG document the renderer accepts, under the size
// limit, with no reference to anything outside itself (href, url(), entities).
bool isAcceptableSvg(const QByteArray &bytes, qsizetype maxBytes);

// One running download that later askers for the same address wait on.
class ImageDownload : public QObject {
    Q_OBJECT
public:
    QByteArray bytes;
    QString failure; // empty on success
Q_SIGNALS:
    void finished();
};

class NetworkImageCache {
public:
    struct Options {
        QString folder; // the files and the index
        std::shared_ptr<embedder::DatabaseService> database;
        QList<QSslCertificate> extraCaCertificates;
        qsizetype maxBytes = 1024 * 1024 - 1; // "under 1 MiB"
        int transferTimeoutMs = 30000;
        std::chrono::milliseconds firstRetryDelay{2000};
        std::chrono::milliseconds maxRetryDelay{std::chrono::minutes(10)};
        std::chrono::hours stalePeriod{24 * 30};
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // Opens (and creates) the index; throws ImageCacheError when it cannot.
    explicit NetworkImageCache(Options options);
    ~NetworkImageCache();
    NetworkImageCache(const NetworkImageCache &) = delete;
    NetworkImageCache &operator=(const NetworkImageCache &) = delete;

    // The bytes of the address: the stored file while it is fresh, else a
    // download (joined when one for the address is running). Throws
    // ImageCacheError on failure, at once while the address is backing off.
    QCoro::Task<QByteArray> getSingleFile(QString address, ImageKind kind = ImageKind::Svg);

    // Downloads started so far (joined askers and disk reads not counted).
    int downloadsStarted() const { return m_downloadsStarted; }

    static QString fileNameFor(const QString &address); // lower-case hex SHA-256

    // The process-wide cache over the platform's directories and database
    // services; made on first use, throws when the platform lacks them.
    static NetworkImageCache &shared();
    // Replaces the process-wide cache (tests); null drops it.
    static void setShared(std::unique_ptr<NetworkImageCache> cache);

private:
    struct Backoff {
        QDateTime retryAt;
        std::chrono::milliseconds delay{0};
    };

    QCoro::Task<void> download(QString address, ImageKind kind, ImageDownload *into);
    bool acceptable(const QByteArray &bytes, ImageKind kind) const;
    std::optional<QByteArray> storedFile(const QString &address, ImageKind kind, bool *stale);
    void store(const QString &address, const QByteArray &bytes);
    bool sql(const QString &statement, const QVariantList &arguments, QList<embedder::SqlRow> *rows = nullptr);

    Options m_options;
    int m_handle = -1;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QHash<QString, std::shared_ptr<ImageDownload>> m_running;
    QHash<QString, Backoff> m_backoff;
    int m_downloadsStarted = 0;
};

} // namespace velmorant
