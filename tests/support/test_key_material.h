// A key-material file of test values, written to a temporary folder and named
// in $VELMORANT_KEY_MATERIAL for the lifetime of the object. For app tests only
// (it uses the library's Aes256).
#pragma once

#include "core/config/local_storage.h"
#include "core/utils/aes256.h"

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace velmorant::testing {

struct TestKeys {
    static QString superKey() { return QStringLiteral("test-super-key"); }
    static QString settingsKey() { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    static QString settingsIv() { return QStringLiteral("abcdefghijklmnop"); }
    static QString tokenKey() { return QStringLiteral("test-token-key-0123456789abcdefg"); }
    static QString tokenIv() { return QStringLiteral("test-token-iv-01"); }
    static QString configPassPhrase() { return QStringLiteral("test-config-pass"); }
    static QString appConfigBoxKey() { return QStringLiteral("Yb3N&kd8RmT2vwXq0Lz5Hc9Fj@7GsA=="); }
};

class ScopedKeyMaterial {
public:
    ScopedKeyMaterial()
        : m_previous(qgetenv(KeyProvider::kPathVariable)),
          m_hadPrevious(qEnvironmentVariableIsSet(KeyProvider::kPathVariable))
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json["getSuperKey"] = pieces(TestKeys::superKey().toLatin1().toBase64());
        json["ENCRYPT_KEY"] = wrapped(TestKeys::settingsKey());
        json["ENCRYPT_KEY_IV"] = wrapped(TestKeys::settingsIv());
        json["ENCRYPT_KEY_TOKEN"] = wrapped(TestKeys::tokenKey());
        json["ENCRYPT_KEY_IV_TOKEN"] = wrapped(TestKeys::tokenIv());
        json["ENCRYPT_KEY_CONFIG"] = wrapped(TestKeys::configPassPhrase());
        json["appConfigBoxKey"] = TestKeys::appConfigBoxKey().toStdString();
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(json.dump(2)));
        qputenv(KeyProvider::kPathVariable, path().toLocal8Bit());
    }
    ~ScopedKeyMaterial()
    {
        if (m_hadPrevious)
            qputenv(KeyProvider::kPathVariable, m_previous);
        else
            qunsetenv(KeyProvider::kPathVariable);
    }
    ScopedKeyMaterial(const ScopedKeyMaterial &) = delete;
    ScopedKeyMaterial &operator=(const ScopedKeyMaterial &) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("key_material.json")); }

    // A text cut into the file's four pieces.
    static nlohmann::ordered_json pieces(const QByteArray &text)
    {
        const qsizetype size = (text.size() + 3) / 4;
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (int i = 0; i < 4; ++i)
            array.push_back(text.mid(i * size, i == 3 ? -1 : size).toStdString());
        return array;
    }

    static nlohmann::ordered_json wrapped(const QString &keyText)
    {
        const QString salted = Aes256::encryptWith(keyText, TestKeys::superKey(), Aes256::randomSalt());
        return pieces(salted.toLatin1().toBase64());
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace velmorant::testing
