/*
 * Produces and reads salted texts compatible with OpenSSL's enc command: the pass phrase's low
 * bytes and an 8-byte salt feed deriveKeyAndIv, cipher::aesCbc does the AES-256-CBC work, and
 * magic, salt and cipher text are joined and base64-encoded. encrypt and decrypt2 only pick the
 * pass phrase from KeyProvider and, for encrypt, a fresh salt.
 */
#include "core/utils/aes256.h"

#include "core/config/local_storage.h"
#include "core/utils/cipher.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

namespace velmorant {

namespace {

constexpr char kMagic[] = "Salted__";
constexpr int kMagicLength = 8;

// Buffers sized for EVP_BytesToKey to fill: 32 key bytes for AES-256 and one 16-byte block of IV.
struct KeyAndIv {
    QByteArray key = QByteArray(32, '\0');
    QByteArray iv = QByteArray(16, '\0');
};

// EVP_BytesToKey returns the key length on success, so anything but 32 counts as failure.
bool deriveKeyAndIv(const QByteArray &passPhrase, const QByteArray &salt, KeyAndIv *out)
{
    return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), reinterpret_cast<const unsigned char *>(salt.constData()),
                          reinterpret_cast<const unsigned char *>(passPhrase.constData()),
                          static_cast<int>(passPhrase.size()), 1, reinterpret_cast<unsigned char *>(out->key.data()),
                          reinterpret_cast<unsigned char *>(out->iv.data()))
           == 32;
}

} // namespace

QByteArray Aes256::passPhraseBytes(const QString &passPhrase)
{
    QByteArray bytes;
    bytes.reserve(passPhrase.size());
    for (const QChar unit : passPhrase)
        bytes.append(static_cast<char>(unit.unicode() & 0xFF));
    return bytes;
}

QByteArray Aes256::randomSalt()
{
    QByteArray salt;
    auto *source = QRandomGenerator::system();
    for (int i = 0; i < kSaltLength; ++i)
        salt.append(static_cast<char>(source->bounded(255u)));
    return salt;
}

QString Aes256::encryptWith(const QString &text, const QString &passPhrase, const QByteArray &salt)
{
    KeyAndIv keys;
    // A salt that is not exactly 8 bytes, or a failed derivation, gives an empty string.
    if (salt.size() != kSaltLength || !deriveKeyAndIv(passPhraseBytes(passPhrase), salt, &keys))
        return {};
    const auto cipherText = cipher::aesCbc(true, keys.key, keys.iv, text.toUtf8());
    if (!cipherText)
        return {};
    // A 5-byte text pads to one 16-byte block, so whole is 8 + 8 + 16 = 32 bytes and the result 44
    // base64 characters.
    const QByteArray whole = QByteArray(kMagic, kMagicLength) + salt + *cipherText;
    return QString::fromLatin1(whole.toBase64());
}

std::optional<QString> Aes256::decryptWith(const QString &base64Text, const QString &passPhrase)
{
    // OpenSSL's -a output breaks lines every 64 characters; the breaks carry nothing.
    QByteArray encoded = base64Text.toLatin1();
    encoded.replace('\n', QByteArray()).replace('\r', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &bytes = *decoded;
    // The salt sits right after the magic; the cipher text is everything after byte 16.
    if (bytes.size() < kMagicLength + kSaltLength || !bytes.startsWith(QByteArray(kMagic, kMagicLength)))
        return std::nullopt;
    KeyAndIv keys;
    if (!deriveKeyAndIv(passPhraseBytes(passPhrase), bytes.mid(kMagicLength, kSaltLength), &keys))
        return std::nullopt;
    const auto plain = cipher::aesCbc(false, keys.key, keys.iv, bytes.mid(kMagicLength + kSaltLength));
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

QString Aes256::encrypt(const QString &text)
{
    // A new salt per call makes two encryptions of the same text differ.
    return encryptWith(text, KeyProvider().ENCRYPT_KEY_CONFIG(), randomSalt());
}

std::optional<QString> Aes256::decrypt2(const QString &base64Text)
{
    return decryptWith(base64Text, KeyProvider().getSuperKey());
}

} // namespace velmorant
