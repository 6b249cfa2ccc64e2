#include "core/utils/aes256.h"

#include "core/config/local_storage.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>

namespace velmorant {

namespace {

constexpr char kMagic[] = "Salted__";
constexpr int kMagicLength = 8;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct KeyAndIv {
    unsigned char key[32];
    unsigned char iv[16];
};

bool deriveKeyAndIv(const QByteArray &passPhrase, const QByteArray &salt, KeyAndIv *out)
{
    const auto *data = reinterpret_cast<const unsigned char *>(passPhrase.constData());
    const auto *saltBytes = reinterpret_cast<const unsigned char *>(salt.constData());
    return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), saltBytes, data, static_cast<int>(passPhrase.size()), 1,
                          out->key, out->iv) == 32;
}

// AES-256-CBC with PKCS7 padding; nullopt when OpenSSL refuses (bad padding, wrong length).
std::optional<QByteArray> runCipher(const QByteArray &input, const KeyAndIv &keys, bool encrypting)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keys.key, keys.iv, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(context.get(), outBytes + written, &finalWritten) != 1)
        return std::nullopt;
    output.resize(written + finalWritten);
    return output;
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
    KeyAndIv keys{};
    if (salt.size() != kSaltLength || !deriveKeyAndIv(passPhraseBytes(passPhrase), salt, &keys))
        return {};
    const auto cipherText = runCipher(text.toUtf8(), keys, true);
    if (!cipherText)
        return {};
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
    if (bytes.size() < kMagicLength + kSaltLength || !bytes.startsWith(QByteArray(kMagic, kMagicLength)))
        return std::nullopt;
    KeyAndIv keys{};
    if (!deriveKeyAndIv(passPhraseBytes(passPhrase), bytes.mid(kMagicLength, kSaltLength), &keys))
        return std::nullopt;
    const auto plain = runCipher(bytes.mid(kMagicLength + kSaltLength), keys, false);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

QString Aes256::encrypt(const QString &text)
{
    return encryptWith(text, KeyProvider().ENCRYPT_KEY_CONFIG(), randomSalt());
}

std::optional<QString> Aes256::decrypt2(const QString &base64Text)
{
    return decryptWith(base64Text, KeyProvider().getSuperKey());
}

} // namespace velmorant
