#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmorant {

// One key-value box of texts, kept in memory and written after each change to
// "<name in lower case>.box" in its folder, atomically and readable by the user
// only. The file is a JSON object of texts in insertion order; an encrypted box
// writes a random 16-byte IV followed by the AES-256-CBC (PKCS7) cipher text of
// that JSON under its 32-byte key.
class Box {
public:
    // When a missing file is made: at once, or only by the first write.
    enum class MissingFile { CreateAtOpen, CreateOnWrite };

    // Opens the box, creating its file when missing (or leaving that to the
    // first write). A file that cannot be read is moved aside to "*.corrupt"
    // (one debug line) and the box starts empty. Throws std::invalid_argument
    // for a key that is not 32 bytes.
    static std::shared_ptr<Box> open(const QString &folder, const QString &name,
                                     const std::optional<QByteArray> &key = std::nullopt,
                                     MissingFile missing = MissingFile::CreateAtOpen);
    static QString filePathFor(const QString &folder, const QString &name);

    const QString &name() const { return m_name; }
    const QString &filePath() const { return m_filePath; }

    std::optional<QString> get(const QString &key) const;
    QStringList keys() const;
    // False when the file could not be written; the value holds for this run.
    bool put(const QString &key, const QString &value);
    bool remove(const QString &key);
    bool clear();
    bool flush();
    // Empties the box and removes its file.
    bool deleteFromDisk();

private:
    Box(QString name, QString filePath, std::optional<QByteArray> key);
    void load();
    std::optional<QByteArray> fileContent() const;
    bool createEmpty();
    bool save();

    QString m_name;
    QString m_filePath;
    std::optional<QByteArray> m_key;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

} // namespace velmorant
