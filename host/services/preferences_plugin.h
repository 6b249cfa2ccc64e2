#pragma once

#include <velmorant/embedder/plugin_registry.h>
#include <velmorant/embedder/services.h>

#include <map>
#include <memory>

namespace velmorant::host {

// The preferences store of strings: a map in memory, written after each change
// to a JSON file, atomically, readable only by the user (it holds encrypted
// secrets). A damaged file keeps what reads whole before the damage, and a
// copy of it stays beside it (".corrupt"); a file that cannot be read at all
// is never written over in that run.
class PreferencesFileStore : public embedder::PreferencesService {
public:
    explicit PreferencesFileStore(QString filePath);
    ~PreferencesFileStore() override; // finishes the writes going or queued

    std::optional<QString> getString(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    // The file is written in pieces into a new file that replaces the old
    // one when whole.
    std::unique_ptr<embedder::PieceWrite> setStringInPieces(const QString &key, QByteArray utf8) override;
    bool remove(const QString &key) override;
    // Queued changes wait for the write going and go to disk together in the
    // next one, in pieces into a new file as above.
    std::unique_ptr<embedder::PieceWrite> setStringQueued(const QString &key, const QString &value) override;
    std::unique_ptr<embedder::PieceWrite> setUtf8Queued(const QString &key, QByteArray utf8) override;
    std::unique_ptr<embedder::PieceWrite> removeQueued(const QString &key) override;
    QStringList keys() const override;
    bool clear() override;
    Loaded loaded() const override { return m_loaded; }

    QString filePath() const { return m_filePath; }
    // How many values were turned into the file's text so far: each once, when
    // set or read, never again for a later write of the others.
    std::size_t encodedValues() const { return m_encodedValues; }

private:
    struct Save;
    class SaveHandle;

    void load();
    // Starts writing the file anew; the saves going or queued are carried along.
    std::shared_ptr<Save> startSave();
    // Opens the new file and lays out its text, as the values stand now.
    void begin(Save &save);
    bool save(); // whole, at once
    std::unique_ptr<embedder::PieceWrite> queued();
    // Writes about `bytes` of what goes to disk before `save`, or of `save`
    // itself; true once `save` is finished.
    bool advance(Save &save, qint64 bytes);
    QByteArray encoded(QByteArray utf8);
    // Each value as it stands between its quotes in the file (UTF-8, escaped):
    // a write joins them, and a large one costs half the memory of its text.
    // A large value set in pieces is kept as set until a write has escaped
    // it, a piece a call, so that setting it costs no pass over it.
    struct Value {
        QByteArray text;
        bool escaped = true;
    };
    // A value set as UTF-8: a large one escaped while written, a piece a call.
    Value asSet(QByteArray utf8);
    // Whether the value in memory is this one.
    bool holds(const QString &key, const Value &value) const;
    // Keeps a value; false when it is the one already on disk.
    bool keep(const QString &key, Value value);

    QString m_filePath;
    std::map<QString, Value> m_values;
    bool m_onDisk = true; // the file holds m_values: the last write succeeded
    Loaded m_loaded = Loaded::whole;
    bool m_keepFile = false; // the file could not be read or kept aside: never replaced
    std::shared_ptr<Save> m_saving; // a write in pieces still going
    std::shared_ptr<Save> m_queued; // changes waiting for it, not begun
    std::size_t m_encodedValues = 0;
};

struct PreferencesPlugin {
    static QString defaultFilePath();
    static void registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar);
};

} // namespace velmorant::host
