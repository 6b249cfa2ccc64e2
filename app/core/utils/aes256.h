#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmorant {

// Texts in the salted format of OpenSSL's enc command: base64 of "Salted__",
// an 8-byte salt and the AES-256-CBC cipher text (PKCS7), key and IV derived
// from pass phrase and salt with EVP_BytesToKey (MD5, one iteration).
class Aes256 {
public:
    // Under the engines' configuration pass phrase, with a fresh salt.
    static QString encrypt(const QString &text);

    // Unwraps a text under the super key. Null when the text is not base64,
    // lacks the "Salted__" magic, is shorter than 16 bytes or has bad padding.
    static std::optional<QString> decrypt2(const QString &base64Text);

    // The same two with the pass phrase (and salt) given.
    static QString encryptWith(const QString &text, const QString &passPhrase, const QByteArray &salt);
    static std::optional<QString> decryptWith(const QString &base64Text, const QString &passPhrase);

    // The pass phrase's bytes: the low byte of each UTF-16 code unit.
    static QByteArray passPhraseBytes(const QString &passPhrase);

    // 8 bytes, each drawn on its own from the system's secure source, 0 to 254.
    static QByteArray randomSalt();

    static constexpr int kSaltLength = 8;
};

} // namespace velmorant
