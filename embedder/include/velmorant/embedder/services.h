// The platform services the host registers and the library calls, each reached
// through its own channel name on the messenger.
#pragma once

#include "messenger.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmorant::embedder {

// Listeners of a service's events, by the id `add` returns. Each event goes to
// a copy of the list, so a listener may remove itself (or another) meanwhile.
template <class... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;
    int add(Listener listener)
    {
        m_listeners[++m_last] = std::move(listener);
        return m_last;
    }
    void remove(int id) { m_listeners.erase(id); }
    void tell(Args... args) const
    {
        const auto listeners = m_listeners;
        for (const auto &entry : listeners)
            entry.second(args...);
    }
    bool empty() const { return m_listeners.empty(); }

private:
    std::map<int, Listener> m_listeners;
    int m_last = 0;
};

class ConnectivityService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/connectivity";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual bool isOnline() const = 0;
};

class DeviceInfoService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/device_info";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    // The machine's model name, empty when the system does not give one.
    virtual QString modelName() const = 0;
};

class LocalNotificationsService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/local_notifications";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual void show(const QString &title, const QString &body) = 0;
};

class AlertDialogService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/alert_dialog";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    // Calls back with the index of the pressed button, or -1 when dismissed.
    virtual void showAlert(const QString &title, const QString &message, const QStringList &buttons,
                           std::function<void(int)> onAnswer) = 0;
};

class PackageInfoService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/package_info";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual QString appName() const = 0;
    virtual QString packageName() const = 0;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

class DirectoriesService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/path_provider";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual QString temporaryDirectory() const = 0;
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString documentsDirectory() const = 0;
};

struct Display {
    QString id;
    QString name;
    QSizeF size;        // logical points
    QRectF visibleArea; // without panels and docks
    double scaleFactor = 1.0;
};

class ScreenInfoService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/screen_retriever";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual QList<Display> displays() const = 0;
    virtual std::optional<Display> primaryDisplay() const = 0;
    virtual QPointF cursorScreenPoint() const = 0;
};

class CrashReportingService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/crash_reporting";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual void start(const QString &reportingAddress, double tracesSampleRate) = 0;
    virtual bool isStarted() const = 0;
    virtual void setUser(const QVariantMap &user) = 0;
    virtual void captureError(const QString &text) = 0;
};

// A change the store brings to disk over several calls, so that a large value
// does not hold the event loop; the disk keeps the old values or the new ones
// whole, never a part.
class PieceWrite {
public:
    virtual ~PieceWrite() = default;
    // Writes about `bytes` more, of this change or of a write it waits for;
    // true once finished, kept or not.
    virtual bool writeSome(qint64 bytes) = 0;
    // Once finished: whether the change is on disk.
    virtual bool kept() const = 0;
};

// A write with nothing left to do: the change was kept at once, or refused.
class FinishedWrite : public PieceWrite {
public:
    explicit FinishedWrite(bool kept) : m_kept(kept) {}
    bool writeSome(qint64) override { return true; }
    bool kept() const override { return m_kept; }

private:
    bool m_kept;
};

class PreferencesService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/shared_preferences";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual std::optional<QString> getString(const QString &key) const = 0;
    // False when the value could not be kept on disk.
    virtual bool setString(const QString &key, const QString &value) = 0;
    // The value (UTF-8) holds in memory at once; the returned write brings it
    // to disk. A later change made at once or in pieces carries it along: the
    // write then follows that one. A store that writes no file keeps it at once.
    virtual std::unique_ptr<PieceWrite> setStringInPieces(const QString &key, QByteArray utf8)
    {
        return std::make_unique<FinishedWrite>(setString(key, QString::fromUtf8(utf8)));
    }
    virtual bool remove(const QString &key) = 0;
    // setString and remove for writers that can wait. The change holds in
    // memory at once; the returned write brings it to disk, whole in the first
    // call when the file fits in its bytes, else over later calls. A change
    // made while another write is going waits for it and joins the next one
    // with every other change made meanwhile, so changes in a row do not
    // restart a long write. A later change made at once or in pieces carries
    // it along.
    virtual std::unique_ptr<PieceWrite> setStringQueued(const QString &key, const QString &value)
    {
        return std::make_unique<FinishedWrite>(setString(key, value));
    }
    // The same for a value given as UTF-8 and kept as given: a large one costs
    // no conversion.
    virtual std::unique_ptr<PieceWrite> setUtf8Queued(const QString &key, QByteArray utf8)
    {
        return setStringQueued(key, QString::fromUtf8(utf8));
    }
    virtual std::unique_ptr<PieceWrite> removeQueued(const QString &key)
    {
        return std::make_unique<FinishedWrite>(remove(key));
    }
    virtual QStringList keys() const = 0;
    virtual bool clear() = 0;
    // How the stored values read at start: whole; damaged (what read whole
    // before the damage is kept, the damaged file is kept aside); or not at
    // all (the file stays as it is, and this run writes nothing over it).
    enum class Loaded { whole, damaged, unreadable };
    virtual Loaded loaded() const { return Loaded::whole; }
};

using SqlRow = QVariantMap;

class DatabaseService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/sqflite";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    // Returns a handle, or -1 with the reason in errorText.
    virtual int openDatabase(const QString &path, QString *errorText = nullptr) = 0;
    virtual void closeDatabase(int handle) = 0;
    // Runs a statement with positional arguments; rows for a query.
    virtual bool execute(int handle, const QString &sql, const QVariantList &arguments, QList<SqlRow> *rows = nullptr,
                         QString *errorText = nullptr) = 0;
};

struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;
};

enum class TrayEvent { LeftMouseDown, RightMouseDown, MenuItemClick };

class TrayService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/tray_manager";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual void setIcon(const QString &iconPath) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem> &items, std::function<void(const QString &key)> onItem) = 0;
    virtual void destroy() = 0;
    virtual bool isVisible() const = 0;
    // Told of every mouse-down on the icon and every menu item clicked (with the
    // item's key; empty for the mouse events). Returns the id to remove it by.
    virtual int addListener(std::function<void(TrayEvent event, const QString &menuItemKey)> listener) = 0;
    virtual void removeListener(int id) = 0;
};

class UrlLauncherService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/url_launcher";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    // False when the system did not open it (refused, or no program for it).
    virtual bool openUrl(const QUrl &url) = 0;
    // The program the system opens addresses with, where that program's exit
    // status tells whether it did ("xdg-open" on a Linux desktop), for the
    // library to run and wait for; empty where openUrl's answer tells.
    virtual QString openerProgram() const { return {}; }

    // The schemes handed to the system, by either side: the web, mail,
    // telephone, the messengers the service links to (tg, whatsapp) and the
    // app stores. Any other (file, smb, javascript, data, a program's own
    // handler...) could open files or run something on this machine.
    static bool isOpenableScheme(const QString &scheme)
    {
        static const QStringList allowed = {QStringLiteral("http"),      QStringLiteral("https"),
                                            QStringLiteral("mailto"),    QStringLiteral("tel"),
                                            QStringLiteral("tg"),        QStringLiteral("whatsapp"),
                                            QStringLiteral("itms-apps"), QStringLiteral("macappstore")};
        return allowed.contains(scheme, Qt::CaseInsensitive);
    }
};

class WindowControlService : public PlatformService {
public:
    static constexpr const char *kChannel = "velmorant/window_manager";
    QString channel() const override { return QString::fromLatin1(kChannel); }
    virtual void ensureInitialized() = 0;
    virtual void setMaximizable(bool maximizable) = 0;
    virtual void setMinimizable(bool minimizable) = 0;
    virtual void setSize(const QSizeF &size) = 0;
    virtual void setMinimumSize(const QSizeF &size) = 0;
    virtual void setMaximumSize(const QSizeF &size) = 0;
    virtual void center() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isFocused() const = 0;
    virtual bool isVisible() const = 0;
    virtual QSizeF size() const = 0;
    // Called with true when the window gains the focus and false when it loses it.
    virtual int addFocusListener(std::function<void(bool)> listener) = 0;
    virtual void removeFocusListener(int id) = 0;
};

} // namespace velmorant::embedder
