#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace velmorant {

// The key texts of the client, unwrapped at each use from the key-material file:
// a JSON object holding, under each getter's name, the four base64 pieces of its
// wrapped text, and under "appConfigBoxKey" the key of the old settings box.
// No key stands in the program; a file that is missing or malformed gives empty
// key texts (and one debug line).
class KeyProvider {
public:
    static constexpr const char *kPathVariable = "VELMORANT_KEY_MATERIAL";

    KeyProvider(); // reads the file at keyMaterialPath()
    explicit KeyProvider(const QString &path);

    QString getSuperKey() const;
    QString ENCRYPT_KEY() const;
    QString ENCRYPT_KEY_IV() const;
    QString ENCRYPT_KEY_TOKEN() const;
    QString ENCRYPT_KEY_IV_TOKEN() const;
    QString ENCRYPT_KEY_CONFIG() const;
    // The 32-character key of the old "appConfig" box.
    QString appConfigBoxKey() const;

    // The path in $VELMORANT_KEY_MATERIAL, else the default.
    static QString keyMaterialPath();
    // assets/config/key_material.json in the folder of the library.
    static QString defaultKeyMaterialPath();

private:
    QString joinedPieces(const std::string &name) const;
    QString unwrapped(const std::string &name) const;

    std::map<std::string, QStringList> m_pieces;
    QString m_appConfigBoxKey;
};

} // namespace velmorant
