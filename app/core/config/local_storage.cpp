/*
 * Reads the key-material JSON file into a Material and keeps the last one read, keyed by path and
 * file stamp. Each KeyProvider unwraps the named key texts on demand. For each name, the pieces
 * are joined and base64-decoded into characters, then decrypted with the super key, which is only
 * joined and decoded. The result is memoized in the Material that all providers of that read
 * share. LocalStorageProvider::init opens the boxes in the documents folder, using the box key
 * from that file, and fetches the preferences service. It then awaits the shared store's migration
 * and loads in sequence.
 */
#include "core/config/local_storage.h"

#include "core/config/box_store.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/file_stamp.h"
#include "core/plugin_port/platform.h"
#include "core/utils/aes256.h"
#include "data/datastores/local/shared_store.h"
#include "core/utils/app_print.h"
#include "env.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmorant {

namespace {

// Each wrapped name must map to an array of exactly this many strings; otherwise readMaterial
// drops the name and it unwraps to empty text.
constexpr int kPiecesPerKey = 4;
// "getSuperKey" is only joined and decoded; the other five are also decrypted with it in
// unwrapped.
const char *const kWrappedNames[] = {"getSuperKey",       "ENCRYPT_KEY",          "ENCRYPT_KEY_IV",
                                     "ENCRYPT_KEY_TOKEN", "ENCRYPT_KEY_IV_TOKEN", "ENCRYPT_KEY_CONFIG"};

// Base64 text decoded, each byte taken as one character.
QString decodedAsCharacters(const QString &base64Text)
{
    // fromLatin1 turns each decoded byte into the character of the same value, so the length
    // equals the byte count, e.g. "QUJD" gives "ABC".
    return QString::fromLatin1(QByteArray::fromBase64(base64Text.toLatin1()));
}

} // namespace

// One Material is shared by every KeyProvider built from the same cached read; the memo is mutable
// so that the const getters can fill it.
struct KeyProvider::Material {
    std::map<std::string, QStringList> pieces;
    QString appConfigBoxKey;
    mutable std::map<std::string, QString> unwrapped; // filled at first use

    QString joinedPieces(const std::string &name) const
    {
        const auto found = pieces.find(name);
        // A name that readMaterial rejected joins to empty text, which decodes to empty text.
        return found == pieces.end() ? QString() : found->second.join(QString());
    }
};

namespace {

// Never returns null: an unreadable or malformed file still yields an empty Material after a log
// line, so every getter returns empty text.
std::shared_ptr<const KeyProvider::Material> readMaterial(const QString &path)
{
    auto material = std::make_shared<KeyProvider::Material>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        appPrint(logSettings(), QStringLiteral("key material: cannot read ") + path);
        return material;
    }
    // With no callback and exceptions off, malformed text gives a discarded value instead of
    // throwing, and the is_object check below rejects it.
    const auto json = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object()) {
        appPrint(logSettings(), QStringLiteral("key material: not a JSON object: ") + path);
        return material;
    }
    for (const char *name : kWrappedNames) {
        const auto found = json.find(name);
        bool valid = found != json.end() && found->is_array() && found->size() == kPiecesPerKey;
        QStringList pieces;
        // Stops at the first piece that is not a string; the name is then logged and left out.
        for (std::size_t i = 0; valid && i < found->size(); ++i) {
            valid = (*found)[i].is_string();
            if (valid)
                pieces << QString::fromStdString((*found)[i].get<std::string>());
        }
        if (valid)
            material->pieces[name] = pieces;
        else
            appPrint(logSettings(),
                     QStringLiteral("key material: \"%1\" is not four texts in %2").arg(QLatin1String(name), path));
    }
    const auto boxKey = json.find("appConfigBoxKey");
    if (boxKey != json.end() && boxKey->is_string())
        material->appConfigBoxKey = QString::fromStdString(boxKey->get<std::string>());
    else
        appPrint(logSettings(), QStringLiteral("key material: \"appConfigBoxKey\" is not a text in ") + path);
    return material;
}

// Every encryption asks for keys: the file is read and its texts unwrapped
// again only when it is another file or has changed.
std::shared_ptr<const KeyProvider::Material> materialAt(const QString &path)
{
    // A single-entry cache: only the last path is kept, so alternating between two paths rereads
    // the file on every call.
    static QString cachedPath;
    static FileStamp cachedStamp;
    static std::shared_ptr<const KeyProvider::Material> cached;
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (!stamp) {
        cached.reset(); // a missing file is looked for again at each use
        return readMaterial(path);
    }
    // Rereads when there is no cache yet, the path differs, or size, time or identity changed; a
    // fresh Material also drops the old memo of unwrapped texts.
    if (!cached || cachedPath != path || cachedStamp != *stamp) {
        cached = readMaterial(path);
        cachedPath = path;
        cachedStamp = *stamp;
    }
    return cached;
}

} // namespace

KeyProvider::KeyProvider() : KeyProvider(keyMaterialPath()) {}

KeyProvider::KeyProvider(const QString &path) : m_material(materialAt(path)) {}

// Looks in the memo first; on a miss it joins, decodes and decrypts with the super key. A failed
// decryption is stored as empty text, so it is not retried until the file changes.
QString KeyProvider::unwrapped(const std::string &name) const
{
    auto &memo = m_material->unwrapped;
    if (const auto found = memo.find(name); found != memo.end())
        return found->second;
    const QString wrapped = decodedAsCharacters(m_material->joinedPieces(name));
    // A failed decryption, including one with an empty super key, gives empty text rather than an
    // error.
    const QString text = Aes256::decryptWith(wrapped, getSuperKey()).value_or(QString());
    memo.emplace(name, text);
    return text;
}

QString KeyProvider::getSuperKey() const
{
    return decodedAsCharacters(m_material->joinedPieces("getSuperKey"));
}

QString KeyProvider::ENCRYPT_KEY() const
{
    return unwrapped("ENCRYPT_KEY");
}

QString KeyProvider::ENCRYPT_KEY_IV() const
{
    return unwrapped("ENCRYPT_KEY_IV");
}

QString KeyProvider::ENCRYPT_KEY_TOKEN() const
{
    return unwrapped("ENCRYPT_KEY_TOKEN");
}

QString KeyProvider::ENCRYPT_KEY_IV_TOKEN() const
{
    return unwrapped("ENCRYPT_KEY_IV_TOKEN");
}

QString KeyProvider::ENCRYPT_KEY_CONFIG() const
{
    return unwrapped("ENCRYPT_KEY_CONFIG");
}

QString KeyProvider::appConfigBoxKey() const
{
    return m_material->appConfigBoxKey;
}

QString KeyProvider::keyMaterialPath()
{
    // A non-empty test-hook path wins; an empty one falls back to the bundled default.
    const QString fromEnvironment = testHook(TestHook::KeyMaterial);
    return fromEnvironment.isEmpty() ? defaultKeyMaterialPath() : fromEnvironment;
}

QString KeyProvider::defaultKeyMaterialPath()
{
    return QDir(AssetBundle::libraryFolder()).filePath(QStringLiteral("assets/config/key_material.json"));
}

QCoro::Task<void> LocalStorageProvider::init()
{
    const QString documents = Platform::service<embedder::DirectoriesService>()->documentsDirectory();
    // Without its 32-byte key the old box stays closed and on disk, for a later start.
    const QByteArray boxKey = KeyProvider().appConfigBoxKey().toLatin1();
    // A failure to open the old box, such as a wrong or empty key, is caught so that the start
    // goes on with appBox null. The other boxes are opened outside the try, so their failures
    // propagate.
    try {
        // Only an old box is read; a new one would be deleted by the migration at once.
        appBox = Box::open(documents, QStringLiteral("appConfig"), boxKey, Box::MissingFile::CreateOnWrite);
    } catch (const std::exception &error) {
        appBox.reset();
        appPrint(logSettings(), QStringLiteral("the old settings box stays closed: ") + QString::fromUtf8(error.what()));
    }
    notificationsBox = Box::open(documents, QStringLiteral("notifications"));
    // Opened for its side effects only; the handle is not kept.
    Box::open(documents, QStringLiteral("directedAppBox"));
    directedDomainBox = Box::open(documents, QStringLiteral("directedDomainBox"));
    prefs = Platform::service<embedder::PreferencesService>();
    // Runs only after appBox, the other boxes and prefs are assigned above; each await finishes
    // before the next step starts.
    co_await SharedStore::migrates();
    co_await SharedStore::loadSudoPass();
    co_await SharedStore::loadToken();
    // Last: the start goes on to the root view in this turn, which then shows it.
    SharedStore::announceHowSettingsRead();
}

} // namespace velmorant
