// In-memory stand-ins for platform services the host publishes, for app tests.
#pragma once

#include <velmorant/embedder/services.h>

#include <map>

namespace velmorant::testing {

// The preferences store of strings without a disk. Records every change in
// order; `failWrites` makes every change report that the disk refused it
// (the value still holds in memory, as with the host's store).
class FakePreferences : public embedder::PreferencesService {
public:
    std::map<QString, QString> values;
    QStringList operations; // "set key" / "remove key"
    bool failWrites = false;

    std::optional<QString> getString(const QString &key) const override
    {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    bool setString(const QString &key, const QString &value) override
    {
        operations << QStringLiteral("set ") + key;
        values[key] = value;
        return !failWrites;
    }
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
    bool clear() override
    {
        values.clear();
        return !failWrites;
    }
};

class FakeDirectories : public embedder::DirectoriesService {
public:
    explicit FakeDirectories(QString root) : m_root(std::move(root)) {}
    QString temporaryDirectory() const override { return m_root + QStringLiteral("/tmp"); }
    QString applicationSupportDirectory() const override { return m_root + QStringLiteral("/support"); }
    QString documentsDirectory() const override { return m_root + QStringLiteral("/documents"); }

private:
    QString m_root;
};

} // namespace velmorant::testing
