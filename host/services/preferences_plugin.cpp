#include "preferences_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace velmorant::host {

namespace {

// A JSON string's body: UTF-8 with quotes, backslashes and control characters escaped.
QByteArray jsonStringBody(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const auto plain = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\'; };
    // No early exit: the loop vectorises, and a large value mostly has nothing to escape.
    bool escapes = false;
    for (const char c : std::as_const(utf8))
        escapes |= !plain(c);
    if (!escapes)
        return utf8;
    QByteArray body;
    body.reserve(utf8.size() + 16);
    for (const char c : std::as_const(utf8)) {
        switch (c) {
        case '"': body += "\\\""; break;
        case '\\': body += "\\\\"; break;
        case '\b': body += "\\b"; break;
        case '\f': body += "\\f"; break;
        case '\n': body += "\\n"; break;
        case '\r': body += "\\r"; break;
        case '\t': body += "\\t"; break;
        default:
            if (plain(c))
                body += c;
            else
                body += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        }
    }
    return body;
}

// The text of a body made by jsonStringBody.
QString fromJsonStringBody(const QByteArray &body)
{
    if (!body.contains('\\'))
        return QString::fromUtf8(body);
    QByteArray utf8;
    utf8.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            utf8 += body[i];
            continue;
        }
        const char escape = body[++i];
        switch (escape) {
        case 'b': utf8 += '\b'; break;
        case 'f': utf8 += '\f'; break;
        case 'n': utf8 += '\n'; break;
        case 'r': utf8 += '\r'; break;
        case 't': utf8 += '\t'; break;
        case 'u':
            utf8 += static_cast<char>(body.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
            break;
        default: utf8 += escape; // quote or backslash
        }
    }
    return QString::fromUtf8(utf8);
}

} // namespace

PreferencesFileStore::PreferencesFileStore(QString filePath) : m_filePath(std::move(filePath))
{
    load();
}

QByteArray PreferencesFileStore::encoded(const QString &value)
{
    ++m_encodedValues;
    return jsonStringBody(value);
}

namespace {

// The file as this store writes it: one object of strings, the bodies taken
// as they stand where they need no decoding (a large cached value never
// does). Anything else is left to the full JSON reader.
class FlatObjectReader {
public:
    explicit FlatObjectReader(const QByteArray &text) : m_text(text) {}

    std::optional<std::map<QString, QByteArray>> read()
    {
        std::map<QString, QByteArray> values;
        if (!expect('{'))
            return std::nullopt;
        if (!expect('}')) {
            do {
                const auto key = string();
                if (!key || !expect(':'))
                    return std::nullopt;
                auto value = string();
                if (!value)
                    return std::nullopt;
                values[fromJsonStringBody(*key)] = std::move(*value);
            } while (expect(','));
            if (!expect('}'))
                return std::nullopt;
        }
        skipSpace();
        if (m_at != m_text.size())
            return std::nullopt;
        return values;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    bool expect(char c)
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    // A string's body in this store's own escaping (ASCII without escapes
    // stays as it is; the rest is decoded and encoded again).
    std::optional<QByteArray> string()
    {
        if (!expect('"'))
            return std::nullopt;
        const qsizetype from = m_at;
        const qsizetype quote = m_text.indexOf('"', from);
        if (quote < 0)
            return std::nullopt;
        // Without an early exit the check vectorises.
        bool simple = true;
        for (const char c : QByteArrayView(m_text).sliced(from, quote - from)) {
            const auto u = static_cast<unsigned char>(c);
            simple &= u >= 0x20 && u < 0x80 && u != '\\';
        }
        m_at = quote;
        if (!simple) {
            // The first quote may be an escaped one: find the closing one.
            for (m_at = from; m_at < m_text.size() && m_text[m_at] != '"'; m_at += m_text[m_at] == '\\' ? 2 : 1) {
            }
            if (m_at >= m_text.size())
                return std::nullopt;
        }
        const QByteArray body = m_text.mid(from, m_at - from);
        ++m_at;
        if (simple)
            return body;
        QJsonParseError error{};
        const QJsonDocument single = QJsonDocument::fromJson('[' + m_text.mid(from - 1, body.size() + 2) + ']', &error);
        if (error.error != QJsonParseError::NoError || !single.array().at(0).isString())
            return std::nullopt;
        return jsonStringBody(single.array().at(0).toString());
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
};

} // namespace

void PreferencesFileStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "preferences: cannot open" << m_filePath << ":" << file.errorString();
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (auto values = FlatObjectReader(text).read()) {
        m_encodedValues += values->size();
        m_values = std::move(*values);
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    bool valid = parseError.error == QJsonParseError::NoError && document.isObject();
    std::map<QString, QByteArray> values;
    if (valid) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end() && valid; ++it) {
            if (!it.value().isString())
                valid = false;
            else
                values[it.key()] = encoded(it.value().toString());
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

bool PreferencesFileStore::save()
{
    m_onDisk = false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // The JSON object is joined from the kept bodies: no value is encoded again.
    qsizetype size = 2;
    for (const auto &[key, value] : m_values)
        size += key.size() * 3 + value.size() + 6;
    QByteArray content;
    content.reserve(size);
    content += '{';
    for (const auto &[key, value] : m_values) {
        if (content.size() > 1)
            content += ',';
        content += '"' + jsonStringBody(key) + "\":\"";
        content += value;
        content += '"';
    }
    content += '}';
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "preferences: cannot write" << m_filePath << ":" << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write (a full disk, a size limit) while the buffer is flushed is
    // no error to QSaveFile::commit, which would then replace the good file with
    // a cut one: flush first and look.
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
    return fromJsonStringBody(it->second);
}

// The value holds for this run even when the disk refuses it; the caller hears false.
bool PreferencesFileStore::setString(const QString &key, const QString &value)
{
    // The file may hold a large cached dashboard: an unchanged value already on
    // disk is not worth rewriting it.
    QByteArray body = encoded(value);
    const auto found = m_values.find(key);
    if (found != m_values.end() && found->second == body && m_onDisk)
        return true;
    m_values[key] = std::move(body);
    return save();
}

bool PreferencesFileStore::remove(const QString &key)
{
    if (m_values.erase(key) == 0)
        return true;
    return save();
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
    return save();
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
