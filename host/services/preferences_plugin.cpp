#include "preferences_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace velmorant::host {

namespace {

// A value of this size or more is a piece of the file's text of its own.
constexpr qsizetype kLargeValue = 64 * 1024;

bool plainInJson(char c)
{
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// Whether a JSON string's body needs escapes for this UTF-8 text.
bool needsEscapes(QByteArrayView utf8)
{
    // No early exit: the loop can vectorise, and a large value mostly has nothing to escape.
    bool escapes = false;
    for (const char c : utf8)
        escapes |= !plainInJson(c);
    return escapes;
}

// A JSON string's body: UTF-8 with quotes, backslashes and control characters
// escaped. Each byte on its own: a text cut anywhere escapes piece by piece.
QByteArray escapedBody(QByteArrayView utf8)
{
    QByteArray body;
    body.reserve(utf8.size() + 16);
    for (const char c : utf8) {
        switch (c) {
        case '"':
            body += "\\\"";
            break;
        case '\\':
            body += "\\\\";
            break;
        case '\b':
            body += "\\b";
            break;
        case '\f':
            body += "\\f";
            break;
        case '\n':
            body += "\\n";
            break;
        case '\r':
            body += "\\r";
            break;
        case '\t':
            body += "\\t";
            break;
        default:
            if (plainInJson(c))
                body += c;
            else
                body += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        }
    }
    return body;
}

QByteArray jsonStringBody(QByteArray utf8)
{
    return needsEscapes(utf8) ? escapedBody(utf8) : utf8;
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
        case 'b':
            utf8 += '\b';
            break;
        case 'f':
            utf8 += '\f';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'u':
            utf8 += static_cast<char>(body.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
            break;
        default:
            utf8 += escape; // quote or backslash
        }
    }
    return QString::fromUtf8(utf8);
}

// Errors are left to the commit, which syncs again.
void syncToDisk(int handle)
{
#if defined(Q_OS_LINUX)
    ::fdatasync(handle);
#else
    ::fsync(handle);
#endif
}

} // namespace

PreferencesFileStore::PreferencesFileStore(QString filePath) : m_filePath(std::move(filePath))
{
    load();
}

QByteArray PreferencesFileStore::encoded(QByteArray utf8)
{
    ++m_encodedValues;
    return jsonStringBody(std::move(utf8));
}

namespace {

// The file as this store writes it: one object of strings, the bodies taken
// as they stand where they need no decoding (a large cached value never
// does). Anything else is left to the full JSON reader.
class FlatObjectReader {
public:
    explicit FlatObjectReader(const QByteArray &text) : m_text(text) {}

    // None unless the text is such an object to its end.
    std::optional<std::map<QString, QByteArray>> read()
    {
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
                m_values[fromJsonStringBody(*key)] = std::move(*value);
            } while (expect(','));
            if (!expect('}'))
                return std::nullopt;
        }
        skipSpace();
        if (m_at != m_text.size())
            return std::nullopt;
        return std::move(m_values);
    }
    // After a failed read: the entries that read whole before the damage.
    std::map<QString, QByteArray> readWhole() { return std::move(m_values); }

private:
    void skipSpace()
    {
        while (m_at < m_text.size()
               && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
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
        return jsonStringBody(single.array().at(0).toString().toUtf8());
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
    std::map<QString, QByteArray> m_values;
};

} // namespace

void PreferencesFileStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    // A file there that does not read (no handle left, an I/O error, no file
    // but a folder) may read at the next start: it stays as it is.
    const auto unreadable = [this, &file] {
        qWarning().noquote() << "preferences: cannot read" << m_filePath << ":" << file.errorString()
                             << "; starting from defaults, the file is not written over";
        m_loaded = Loaded::unreadable;
        m_keepFile = true;
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable();
    file.close();
    FlatObjectReader reader(text);
    if (auto values = reader.read()) {
        m_encodedValues += values->size();
        for (auto &[key, body] : *values)
            m_values[key] = Value{std::move(body)};
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    bool valid = parseError.error == QJsonParseError::NoError && document.isObject();
    std::map<QString, Value> values;
    if (valid) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end() && valid; ++it) {
            if (!it.value().isString())
                valid = false;
            else
                values[it.key()] = Value{encoded(it.value().toString().toUtf8())};
        }
    }
    if (valid) {
        m_values = std::move(values);
        return;
    }
    // Damaged (cut short by a crash or a full disk, say): what read whole
    // before the damage stays, and is written back at once so that the next
    // start finds it; the damaged file is kept beside it.
    m_loaded = Loaded::damaged;
    auto whole = reader.readWhole();
    m_encodedValues += whole.size();
    for (auto &[key, body] : whole)
        m_values[key] = Value{std::move(body)};
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (!QFile::copy(m_filePath, aside)) {
        qWarning().noquote() << "preferences: damaged store" << m_filePath
                             << "cannot be kept aside; it is not written over";
        m_keepFile = true;
        return;
    }
    qWarning().noquote() << "preferences: damaged store kept as" << aside << ";" << m_values.size()
                         << "values read whole before the damage";
    save();
}

// The file's text in pieces: the large values as they are kept, shared, not copied.
struct PreferencesFileStore::Save {
    struct Piece {
        QByteArray text;
        QString unescapedKey; // set: the value of this key as set, escaped while written
        bool escapes = false; // an escape was written for it
    };
    PreferencesFileStore *store = nullptr;
    std::unique_ptr<QSaveFile> file; // dropped once finished: no temporary file stays
    std::vector<Piece> pieces;
    std::size_t piece = 0;
    qsizetype offset = 0;
    std::optional<bool> kept;             // once finished
    std::shared_ptr<Save> carriedBy;      // the later write that took this one along

    explicit Save(PreferencesFileStore *owner) : store(owner) {}

    Save &last()
    {
        Save *at = this;
        while (at->carriedBy)
            at = at->carriedBy.get();
        return *at;
    }

    bool failed(const QString &why)
    {
        qWarning().noquote() << "preferences: cannot write" << store->m_filePath << ":" << why;
        return finish(false);
    }

    bool finish(bool ok)
    {
        kept = ok;
        end();
        if (store->m_saving.get() == this) {
            store->m_saving.reset();
            store->m_onDisk = ok && !store->m_queued;
        }
        return true;
    }

    // Drops the new file unless committed, and the texts.
    void end()
    {
        file.reset();
        pieces = {};
    }

    // Writes a part of a piece, escaped when the piece is a value as set.
    bool write(Piece &at, QByteArrayView text);
    // Notes a value as set that needed no escape as escaped.
    void escaped(const Piece &at);

    // Writes up to `bytes` more; true once finished.
    bool step(qint64 bytes)
    {
        if (kept)
            return true;
        const qint64 asked = bytes;
        while (piece < pieces.size() && bytes > 0) {
            Piece &at = pieces[piece];
            const qint64 size = std::min<qint64>(bytes, at.text.size() - offset);
            if (!write(at, QByteArrayView(at.text).sliced(offset, size)))
                return failed(file->errorString());
            offset += size;
            bytes -= size;
            if (offset == at.text.size()) {
                escaped(at);
                ++piece;
                offset = 0;
            }
        }
        if (piece < pieces.size()) {
            // What is written goes to disk now, a piece a call: the commit's
            // sync in the last call then has only the rest to wait for.
            if (bytes < asked) {
                if (!file->flush())
                    return failed(file->errorString());
                syncToDisk(file->handle());
            }
            return false;
        }
        // A short write (a full disk, a size limit) while the buffer is flushed
        // is no error to QSaveFile::commit, which would then replace the good
        // file with a cut one: flush first and look.
        if (!file->flush())
            return failed(file->errorString());
        if (!file->commit())
            return failed(file->errorString());
        return finish(true);
    }
};

bool PreferencesFileStore::Save::write(Piece &at, QByteArrayView text)
{
    if (!at.unescapedKey.isEmpty() && needsEscapes(text)) {
        at.escapes = true;
        const QByteArray body = escapedBody(text);
        return file->write(body) == body.size();
    }
    return file->write(text.data(), text.size()) == text.size();
}

void PreferencesFileStore::Save::escaped(const Piece &at)
{
    // Without an escape the text is its own body: later writes take it as it
    // stands. With one it is escaped again at each write; only a value that
    // is still the one written counts.
    if (at.unescapedKey.isEmpty() || at.escapes)
        return;
    const auto found = store->m_values.find(at.unescapedKey);
    if (found != store->m_values.end() && !found->second.escaped && found->second.text.isSharedWith(at.text)) {
        found->second.escaped = true;
        ++store->m_encodedValues;
    }
}

class PreferencesFileStore::SaveHandle : public embedder::PieceWrite {
public:
    explicit SaveHandle(std::shared_ptr<Save> save) : m_save(std::move(save)) {}
    bool writeSome(qint64 bytes) override
    {
        Save &save = m_save->last();
        return save.kept || save.store->advance(save, bytes);
    }
    bool kept() const override { return m_save->last().kept.value_or(false); }

private:
    std::shared_ptr<Save> m_save;
};

std::shared_ptr<PreferencesFileStore::Save> PreferencesFileStore::startSave()
{
    auto save = std::make_shared<Save>(this);
    // Their values are in this write too: they end with this one.
    for (std::shared_ptr<Save> *earlier : {&m_saving, &m_queued}) {
        if (const std::shared_ptr<Save> carried = std::exchange(*earlier, nullptr)) {
            carried->end();
            carried->carriedBy = save;
        }
    }
    m_saving = save;
    begin(*save);
    return save;
}

void PreferencesFileStore::begin(Save &save)
{
    m_onDisk = false;
    if (m_keepFile) {
        save.failed(QStringLiteral("it could not be read at start, and stays as it is"));
        return;
    }
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    save.file = std::make_unique<QSaveFile>(m_filePath);
    if (!save.file->open(QIODevice::WriteOnly)) {
        save.failed(save.file->errorString());
        return;
    }
    save.file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray joined = "{";
    for (const auto &[key, value] : m_values) {
        if (joined.size() > 1 || !save.pieces.empty())
            joined += ',';
        joined += '"' + jsonStringBody(key.toUtf8()) + "\":\"";
        if (value.text.size() < kLargeValue && value.escaped) {
            joined += value.text;
        } else {
            save.pieces.push_back({std::exchange(joined, QByteArray()), QString(), false});
            save.pieces.push_back({value.text, value.escaped ? QString() : key, false});
        }
        joined += '"';
    }
    joined += '}';
    save.pieces.push_back({std::move(joined), QString(), false});
}

bool PreferencesFileStore::advance(Save &save, qint64 bytes)
{
    if (m_saving && m_saving.get() != &save) {
        // The write going first; the queued one begins in a later call, so
        // that a call ends no more than one write. Held here: finishing drops
        // the store's hold on it.
        const std::shared_ptr<Save> going = m_saving;
        going->step(bytes);
        return false;
    }
    if (!m_saving) {
        // Queued, and nothing going: it begins with the values as they stand.
        m_saving = std::exchange(m_queued, nullptr);
        begin(save);
        if (save.kept)
            return true;
    }
    return save.step(bytes);
}

bool PreferencesFileStore::save()
{
    const std::shared_ptr<Save> save = startSave();
    save->step(std::numeric_limits<qint64>::max());
    return *save->kept;
}

PreferencesFileStore::~PreferencesFileStore()
{
    if (m_queued) {
        save(); // the one going with it
        return;
    }
    // Held here: finishing drops the store's hold on it.
    if (const std::shared_ptr<Save> saving = m_saving)
        saving->step(std::numeric_limits<qint64>::max());
}

bool PreferencesFileStore::holds(const QString &key, const Value &value) const
{
    // A text equal to a body is that body unless it holds an escape.
    const auto found = m_values.find(key);
    return found != m_values.end() && found->second.text == value.text
           && (found->second.escaped == value.escaped || !value.text.contains('\\'));
}

bool PreferencesFileStore::keep(const QString &key, Value value)
{
    // The file may hold a large cached dashboard: an unchanged value already on
    // disk is not worth rewriting it.
    if (m_onDisk && holds(key, value))
        return false;
    m_values[key] = std::move(value);
    return true;
}

PreferencesFileStore::Value PreferencesFileStore::asSet(QByteArray utf8)
{
    return utf8.size() < kLargeValue ? Value{encoded(std::move(utf8))} : Value{std::move(utf8), false};
}

std::unique_ptr<embedder::PieceWrite> PreferencesFileStore::setStringInPieces(const QString &key, QByteArray utf8)
{
    if (!keep(key, asSet(std::move(utf8))))
        return std::make_unique<embedder::FinishedWrite>(true);
    return std::make_unique<SaveHandle>(startSave());
}

std::unique_ptr<embedder::PieceWrite> PreferencesFileStore::queued()
{
    if (!m_queued)
        m_queued = std::make_shared<Save>(this);
    m_onDisk = false;
    return std::make_unique<SaveHandle>(m_queued);
}

std::unique_ptr<embedder::PieceWrite> PreferencesFileStore::setStringQueued(const QString &key, const QString &value)
{
    return setUtf8Queued(key, value.toUtf8());
}

std::unique_ptr<embedder::PieceWrite> PreferencesFileStore::setUtf8Queued(const QString &key, QByteArray utf8)
{
    if (!keep(key, asSet(std::move(utf8))))
        return std::make_unique<embedder::FinishedWrite>(true);
    return queued();
}

std::unique_ptr<embedder::PieceWrite> PreferencesFileStore::removeQueued(const QString &key)
{
    if (m_values.erase(key) == 0)
        return std::make_unique<embedder::FinishedWrite>(true);
    return queued();
}

std::optional<QString> PreferencesFileStore::getString(const QString &key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second.escaped ? fromJsonStringBody(it->second.text) : QString::fromUtf8(it->second.text);
}

// The value holds for this run even when the disk refuses it; the caller hears false.
bool PreferencesFileStore::setString(const QString &key, const QString &value)
{
    Value body{encoded(value.toUtf8())};
    // Unchanged while a write goes or waits: that write brings it to disk, and
    // writing the whole file at once here would hold the loop for the large
    // value it carries.
    if ((m_saving || m_queued) && holds(key, body))
        return true;
    return !keep(key, std::move(body)) || save();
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
