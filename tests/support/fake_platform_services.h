// In-memory stand-ins for platform services the host publishes, for app tests.
#pragma once

#include <velmorant/embedder/plugin_registry.h>
#include <velmorant/embedder/services.h>

#include <map>
#include <utility>

namespace velmorant::testing {

// The preferences store of strings without a disk. Records every change in
// order; `failWrites` makes every change report that the disk refused it
// (the value still holds in memory, as with the host's store).
class FakePreferences : public embedder::PreferencesService {
public:
    // Ordered by key, so `keys()` lists the keys sorted, not in the order they were set.
    std::map<QString, QString> values;
    QStringList operations; // "set key" / "remove key"
    bool failWrites = false;

    // A missing key gives no value, while a key stored with empty text still gives that text.
    std::optional<QString> getString(const QString &key) const override
    {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    // The change is logged and kept before the result is chosen, so with `failWrites` the caller
    // sees false yet a later `getString` returns the new text.
    bool setString(const QString &key, const QString &value) override
    {
        operations << QStringLiteral("set ") + key;
        values[key] = value;
        return !failWrites;
    }
    // Removing a key that is not there is still logged and reports the same result as a real
    // removal.
    bool remove(const QString &key) override
    {
        operations << QStringLiteral("remove ") + key;
        values.erase(key);
        return !failWrites;
    }
    QStringList keys() const override
    {
        QStringList result;
        for (const auto &entry : values)
            result << entry.first;
        return result;
    }
    // Unlike set and remove, clearing leaves no entry in `operations`.
    bool clear() override
    {
        values.clear();
        return !failWrites;
    }
};

class FakeDirectories : public embedder::DirectoriesService {
public:
    // Paths are only joined to the root and no folder is created; a root of "/r" gives "/r/tmp",
    // "/r/support" and "/r/documents".
    explicit FakeDirectories(QString root) : m_root(std::move(root)) {}
    QString temporaryDirectory() const override { return m_root + QStringLiteral("/tmp"); }
    QString applicationSupportDirectory() const override { return m_root + QStringLiteral("/support"); }
    QString documentsDirectory() const override { return m_root + QStringLiteral("/documents"); }

private:
    QString m_root;
};

class FakePackageInfo : public embedder::PackageInfoService {
public:
    // The only field a test can change; the name, package and build number are fixed.
    QString versionText = QStringLiteral("2.4.0");
    QString appName() const override { return QStringLiteral("Velmorant"); }
    QString packageName() const override { return QStringLiteral("com.velmorant.app"); }
    QString version() const override { return versionText; }
    QString buildNumber() const override { return QStringLiteral("1"); }
};

class FakeDeviceInfo : public embedder::DeviceInfoService {
public:
    QString name;
    // Counts calls to `modelName`; mutable because that method is const.
    mutable int asked = 0;
    QString modelName() const override
    {
        ++asked;
        return name;
    }
};

class FakeCrashReporting : public embedder::CrashReportingService {
public:
    QString address;
    double sampleRate = 0;
    bool started = false;
    QStringList reports;
    QList<QVariantMap> users; // each user the reporter was told
    // Each call overwrites the address and the rate, so only the last start is seen.
    void start(const QString &reportingAddress, double tracesSampleRate) override
    {
        address = reportingAddress;
        sampleRate = tracesSampleRate;
        started = true;
    }
    bool isStarted() const override { return started; }
    void setUser(const QVariantMap &user) override { users << user; }
    void captureError(const QString &text) override { reports << text; }
};

// Records the addresses it was asked to open; `opens` is what it answers.
class FakeUrlLauncher : public embedder::UrlLauncherService {
public:
    QList<QUrl> opened;
    bool opens = true;
    // The address is recorded whether or not `opens` reports success.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
};

// Records the window requests in order; the focus listeners can be told by hand.
class FakeWindowControl : public embedder::WindowControlService {
public:
    QStringList calls;
    // Changed only by `setSize`; the minimum and maximum requests are only logged.
    QSizeF currentSize;
    embedder::ListenerList<bool> listeners;
    QStringList *listenerJournal = nullptr; // when set, listener additions and removals, shared with the tray

    void ensureInitialized() override { calls << QStringLiteral("ensureInitialized"); }
    void setMaximizable(bool on) override { calls << QStringLiteral("setMaximizable %1").arg(on); }
    void setMinimizable(bool on) override { calls << QStringLiteral("setMinimizable %1").arg(on); }
    void setSize(const QSizeF &size) override
    {
        currentSize = size;
        // Sizes print in the shortest form, so QSizeF(400, 760) is logged as "setSize 400x760".
        calls << QStringLiteral("setSize %1x%2").arg(size.width()).arg(size.height());
    }
    void setMinimumSize(const QSizeF &size) override
    {
        calls << QStringLiteral("setMinimumSize %1x%2").arg(size.width()).arg(size.height());
    }
    void setMaximumSize(const QSizeF &size) override
    {
        calls << QStringLiteral("setMaximumSize %1x%2").arg(size.width()).arg(size.height());
    }
    void center() override { calls << QStringLiteral("center"); }
    void setSkipTaskbar(bool skip) override { calls << QStringLiteral("setSkipTaskbar %1").arg(skip); }
    void show() override { calls << QStringLiteral("show"); }
    void hide() override { calls << QStringLiteral("hide"); }
    void focus() override { calls << QStringLiteral("focus"); }
    // Fixed answers that `tellFocus` does not change.
    bool isFocused() const override { return true; }
    bool isVisible() const override { return true; }
    QSizeF size() const override { return currentSize; }
    int addFocusListener(std::function<void(bool)> listener) override
    {
        // The journal line carries the same id the listener list gave, so a test can pair each add
        // with its remove.
        const int id = listeners.add(std::move(listener));
        if (listenerJournal)
            *listenerJournal << QStringLiteral("window add %1").arg(id);
        return id;
    }
    void removeFocusListener(int id) override
    {
        listeners.remove(id);
        if (listenerJournal)
            *listenerJournal << QStringLiteral("window remove %1").arg(id);
    }
    // Calls each registered focus listener with the value, as a real focus change would.
    void tellFocus(bool focused) { listeners.tell(focused); }
};

// The tray: records its requests in order, the installed menu and the
// listeners, which can be told events by hand.
// Records each alert and keeps its answer callback; the test answers.
class FakeAlertDialog : public embedder::AlertDialogService {
public:
    struct Shown {
        QString title;
        QString message;
        QStringList buttons;
    };
    // Every alert in the order shown; answering one does not remove it.
    QList<Shown> shown;
    // Holds only the latest callback: a second alert before an answer replaces the first one's.
    std::function<void(int)> pending;

    void showAlert(const QString &title, const QString &message, const QStringList &buttons,
                   std::function<void(int)> onAnswer) override
    {
        shown << Shown{title, message, buttons};
        pending = std::move(onAnswer);
    }
    // The callback is taken out before it runs, so a callback that shows a new alert leaves that
    // alert pending. Each answer needs an alert shown since the last answer.
    void answer(int button) { std::exchange(pending, nullptr)(button); }
};

class FakeTray : public embedder::TrayService {
public:
    using Listener = std::function<void(embedder::TrayEvent, const QString &)>;
    embedder::ListenerList<embedder::TrayEvent, const QString &> listeners;
    QStringList *listenerJournal = nullptr;
    QStringList calls; // "setIcon <path>", "setToolTip <text>", "setContextMenu", "destroy"
    QList<embedder::TrayMenuItem> menu;
    std::function<void(const QString &)> onMenuItem;

    void setIcon(const QString &path) override { calls << QStringLiteral("setIcon ") + path; }
    void setToolTip(const QString &text) override { calls << QStringLiteral("setToolTip ") + text; }
    void setContextMenu(const QList<embedder::TrayMenuItem> &items, std::function<void(const QString &)> onItem) override
    {
        calls << QStringLiteral("setContextMenu");
        // The items and the handler are kept so a test can pick an item by calling `onMenuItem`
        // itself.
        menu = items;
        onMenuItem = std::move(onItem);
    }
    void destroy() override
    {
        calls << QStringLiteral("destroy");
        // Only the menu is dropped; the handler and the listeners stay registered.
        menu.clear();
    }
    // Always reports hidden, whatever was set.
    bool isVisible() const override { return false; }
    int addListener(Listener listener) override
    {
        const int id = listeners.add(std::move(listener));
        if (listenerJournal)
            *listenerJournal << QStringLiteral("tray add %1").arg(id);
        return id;
    }
    void removeListener(int id) override
    {
        listeners.remove(id);
        if (listenerJournal)
            *listenerJournal << QStringLiteral("tray remove %1").arg(id);
    }
    // Events with no item key pass an empty text.
    void tell(embedder::TrayEvent event, const QString &key = {}) { listeners.tell(event, key); }
};

} // namespace velmorant::testing
