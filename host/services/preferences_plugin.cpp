#include "preferences_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmorant::host {

PreferencesFileStore::PreferencesFileStore(QString filePath) : m_filePath(std::move(filePath))
{
    load();
}

void PreferencesFileStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "preferences: cannot open" << m_filePath << ":" << file.errorString();
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    bool valid = parseError.error == QJsonParseError::NoError && document.isObject();
    std::map<QString, QString> values;
    if (valid) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end() && valid; ++it) {
            if (!it.value().isString())
                valid = false;
            else
                values[it.key()] = it.value().toString();
        }
    }
    if (!valid) {
        const QString aside = m_filePath + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(m_filePath, aside);
        qWarning().noquote() << "preferences: unreadable store moved to" << aside << "; starting empty";
        return;
    }
    m_values = std::move(values);
}

bool PreferencesFileStore::save(const std::map<QString, QString> &values)
{
    m_onDisk = false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QJsonObject object;
    for (const auto &[key, value] : values)
        object.insert(key, value);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "preferences: cannot write" << m_filePath << ":" << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write (a full disk, a size limit) while the buffer is flushed is
    // no error to QSaveFile::commit, which would then replace the good file with
    // a cut one: flush first and look.
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        qWarning().noquote() << "preferences: cannot write" << m_filePath << ":" << file.errorString();
        return false;
    }
    if (!file.commit()) {
        qWarning().noquote() << "preferences: cannot write" << m_filePath << ":" << file.errorString();
        return false;
    }
    m_onDisk = true;
    return true;
}

std::optional<QString> PreferencesFileStore::getString(const QString &key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

// The value holds for this run even when the disk refuses it; the caller hears false.
bool PreferencesFileStore::setString(const QString &key, const QString &value)
{
    // The file may hold a large cached dashboard: an unchanged value already on
    // disk is not worth rewriting it.
    const auto found = m_values.find(key);
    if (found != m_values.end() && found->second == value && m_onDisk)
        return true;
    m_values[key] = value;
    return save(m_values);
}

bool PreferencesFileStore::remove(const QString &key)
{
    if (m_values.erase(key) == 0)
        return true;
    return save(m_values);
}

QStringList PreferencesFileStore::keys() const
{
    QStringList result;
    for (const auto &entry : m_values)
        result << entry.first;
    return result;
}

bool PreferencesFileStore::clear()
{
    m_values.clear();
    return save(m_values);
}

QString PreferencesPlugin::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("shared_preferences.json"));
}

void PreferencesPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<PreferencesFileStore>(defaultFilePath()));
}

} // namespace velmorant::host
