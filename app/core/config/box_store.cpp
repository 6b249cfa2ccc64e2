/*
 * Implements Box, an in-memory ordered JSON object of text values mirrored to one file per box.
 * `open` checks the key, makes the folder, loads the file and may create an empty one. After that,
 * every `put`, `remove` or `clear` rewrites the whole file through `save`, which serialises the
 * values via `fileContent`. An encrypted file is a fresh random IV followed by the cipher text,
 * and `load` splits it the same way. A file that fails to open, decrypt, parse, or hold only texts
 * is renamed aside, and the box starts empty. Values change in memory before the write, so a
 * failed write keeps them for this run only.
 */
#include "core/config/box_store.h"

#include "core/utils/app_print.h"
#include "core/utils/cipher.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <stdexcept>

namespace velmorant {

namespace {

// Key length in bytes for AES-256. Any other size throws in `open`; for example, a 16-byte key is
// refused.
constexpr int kKeyLength = 32;

} // namespace

QString Box::filePathFor(const QString &folder, const QString &name)
{
    // Lower-casing the name makes "Settings" and "settings" share the file "settings.box".
    return QDir(folder).filePath(name.toLower() + QStringLiteral(".box"));
}

Box::Box(QString name, QString filePath, std::optional<QByteArray> key)
    : m_name(std::move(name)), m_filePath(std::move(filePath)), m_key(std::move(key))
{
}

std::shared_ptr<Box> Box::open(const QString &folder, const QString &name, const std::optional<QByteArray> &key,
                               MissingFile missing)
{
    if (key && key->size() != kKeyLength)
        throw std::invalid_argument("box " + name.toStdString() + ": the key must be 32 bytes");
    QDir().mkpath(folder);
    std::shared_ptr<Box> box(new Box(name, filePathFor(folder, name), key));
    // `load` runs before the existence check. A corrupt file it renamed therefore counts as
    // missing, and with CreateAtOpen it is replaced by an empty one.
    box->load();
    if (missing == MissingFile::CreateAtOpen && !QFile::exists(box->m_filePath))
        box->createEmpty();
    return box;
}

void Box::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    // A file that exists but cannot be opened takes the same path as bad content: it is moved
    // aside.
    bool valid = file.open(QIODevice::ReadOnly);
    QByteArray content = valid ? file.readAll() : QByteArray();
    file.close();
    if (valid && m_key) {
        // The content must exceed one block, because the first block is the IV. A file of exactly
        // one block has no cipher text and is treated as unreadable.
        const auto plain =
            content.size() > cipher::kBlockSize
                ? cipher::aesCbc(false, *m_key, content.left(cipher::kBlockSize), content.mid(cipher::kBlockSize))
                : std::nullopt;
        valid = plain.has_value();
        content = plain.value_or(QByteArray());
    }
    nlohmann::ordered_json values;
    if (valid) {
        // With exceptions off, bad JSON yields a discarded value rather than throwing. The
        // `is_object` check then rejects it.
        values = nlohmann::ordered_json::parse(content.toStdString(), nullptr, false);
        valid = values.is_object();
        // The loop stops at the first value that is not a string, and the whole file is then
        // rejected.
        for (auto it = values.begin(); valid && it != values.end(); ++it)
            valid = it->is_string();
    }
    if (!valid) {
        const QString aside = m_filePath + QStringLiteral(".corrupt");
        // QFile::rename does not overwrite an existing file, so the older ".corrupt" is removed
        // first. Only the latest unreadable file is kept.
        QFile::remove(aside);
        QFile::rename(m_filePath, aside);
        appPrint(logSettings(), QStringLiteral("box %1: unreadable file moved to %2; starting empty").arg(m_name, aside));
        return;
    }
    m_values = std::move(values);
}

std::optional<QByteArray> Box::fileContent() const
{
    QByteArray content = QByteArray::fromStdString(m_values.dump());
    if (!m_key)
        return content;
    QByteArray iv(cipher::kBlockSize, Qt::Uninitialized);
    // `fillRange` counts 32-bit words. A 16-byte IV is filled with 16 / 4 = 4 random words, giving
    // a new IV on every save.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(iv.data()), cipher::kBlockSize / 4);
    const auto encrypted = cipher::aesCbc(true, *m_key, iv, content);
    if (!encrypted)
        return std::nullopt;
    // The IV is placed before the cipher text so that `load` can split it off with
    // `left(kBlockSize)`.
    return iv + *encrypted;
}

// The file of a new box holds nothing yet: written in place and not synced to
// the disk, since a lost or cut one only means an empty box again.
bool Box::createEmpty()
{
    const auto content = fileContent();
    if (!content)
        return false;
    QFile file(m_filePath);
    // NewOnly fails when the file already exists, so this never overwrites one. The owner-only
    // permissions are applied when the file is created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        appPrint(logSettings(), QStringLiteral("box %1: cannot write %2").arg(m_name, file.errorString()));
        return false;
    }
    if (file.write(*content) != content->size() || !file.flush()) {
        appPrint(logSettings(), QStringLiteral("box %1: cannot write %2").arg(m_name, file.errorString()));
        file.close();
        // The partial file is removed so that the next open does not find a cut file and move it
        // aside as corrupt.
        QFile::remove(m_filePath);
        return false;
    }
    return true;
}

bool Box::save()
{
    const auto content = fileContent();
    if (!content)
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on `commit`, so the
    // previous file stays intact until then.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        appPrint(logSettings(), QStringLiteral("box %1: cannot write %2").arg(m_name, file.errorString()));
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write while the buffer is flushed is no error to QSaveFile::commit,
    // which would then replace the good file with a cut one: flush first and look.
    if (file.write(*content) != content->size() || !file.flush()) {
        // `cancelWriting` drops the temporary file, and the previous file remains as it was.
        file.cancelWriting();
        appPrint(logSettings(), QStringLiteral("box %1: cannot write %2").arg(m_name, file.errorString()));
        return false;
    }
    if (!file.commit()) {
        appPrint(logSettings(), QStringLiteral("box %1: cannot write %2").arg(m_name, file.errorString()));
        return false;
    }
    return true;
}

std::optional<QString> Box::get(const QString &key) const
{
    const auto found = m_values.find(key.toStdString());
    if (found == m_values.end())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QStringList Box::keys() const
{
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        result << QString::fromStdString(it.key());
    return result;
}

bool Box::put(const QString &key, const QString &value)
{
    // The value is set in memory before the write. If `save` fails, the value still holds for this
    // run while the file keeps the old content.
    m_values[key.toStdString()] = value.toStdString();
    return save();
}

bool Box::remove(const QString &key)
{
    // `erase` returns 0 when the key was absent. Nothing changed, so there is no write and the
    // call reports success.
    if (m_values.erase(key.toStdString()) == 0)
        return true;
    return save();
}

bool Box::clear()
{
    m_values = nlohmann::ordered_json::object();
    return save();
}

bool Box::flush()
{
    return save();
}

bool Box::deleteFromDisk()
{
    m_values = nlohmann::ordered_json::object();
    // Memory is emptied without a save. The call reports true when the file is already absent, and
    // a later `put` writes the file again.
    return !QFile::exists(m_filePath) || QFile::remove(m_filePath);
}

} // namespace velmorant
