/*
 * Wraps OpenSSL's EVP cipher API for AES: aesFor picks the cipher from key length and mode, run
 * does a one-shot init, update and final, and AesStream keeps an initialised context across pieces
 * so data can be fed in parts. A null result stands for any failure, from a key or IV of the wrong
 * length to an OpenSSL error. pkcs7Pad and pkcs7Unpad pad by hand, apart from the padding OpenSSL
 * applies inside run and AesStream.
 */
#include "core/utils/cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace velmorant::cipher {

namespace {

// Deleter so every early return frees the context.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// AES-128, -192 or -256 by the key's length; none for another length.
const EVP_CIPHER *aesFor(qsizetype keyLength, bool counterMode)
{
    switch (keyLength) {
    case 16:
        return counterMode ? EVP_aes_128_ctr() : EVP_aes_128_cbc();
    case 24:
        return counterMode ? EVP_aes_192_ctr() : EVP_aes_192_cbc();
    case 32:
        return counterMode ? EVP_aes_256_ctr() : EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

std::optional<QByteArray> run(const EVP_CIPHER *type, bool encrypting, const QByteArray &key, const QByteArray &iv,
                              const QByteArray &data)
{
    // A null type means the key length was not 16, 24 or 32.
    if (!type || iv.size() != kBlockSize)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), type, nullptr, keyBytes, ivBytes, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // One block of slack: CBC encryption's final call can add a whole block of padding, so 20
    // input bytes give 16 from update plus 16 from final.
    QByteArray output(data.size() + kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<int>(data.size()))
        != 1)
        return std::nullopt;
    // For CBC decryption this checks and strips the padding; counter mode writes nothing here.
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.resize(written + finalWritten);
    return output;
}

} // namespace

std::optional<QByteArray> aesCbc(bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return run(aesFor(key.size(), false), encrypting, key, iv, data);
}

std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    // Counter mode decrypts with the same keystream XOR, so encrypting serves both ways.
    return run(aesFor(key.size(), true), true, key, iv, data);
}

struct AesStream::Context {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher;
};

AesStream::AesStream(Mode mode, const QByteArray &key, const QByteArray &iv)
{
    // Counter mode runs with OpenSSL's encrypt flag; CBC here only decrypts.
    const bool counter = mode == Mode::counter;
    const EVP_CIPHER *type = aesFor(key.size(), counter);
    // On any failure m_context stays null, and update and finish then return null.
    if (!type || iv.size() != kBlockSize)
        return;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher(EVP_CIPHER_CTX_new());
    if (!cipher
        || EVP_CipherInit_ex(cipher.get(), type, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()), counter ? 1 : 0)
               != 1)
        return;
    // Holds the OpenSSL context so cipher.h declares no OpenSSL type.
    m_context = new Context{std::move(cipher)};
}

AesStream::~AesStream()
{
    delete m_context;
}

std::optional<qsizetype> AesStream::update(QByteArrayView piece, char *out)
{
    if (!m_context)
        return std::nullopt;
    int written = 0;
    if (EVP_CipherUpdate(m_context->cipher.get(), reinterpret_cast<unsigned char *>(out), &written,
                         reinterpret_cast<const unsigned char *>(piece.data()), static_cast<int>(piece.size()))
        != 1)
        return std::nullopt;
    return written;
}

std::optional<qsizetype> AesStream::finish(char *out)
{
    int written = 0;
    if (!m_context || EVP_CipherFinal_ex(m_context->cipher.get(), reinterpret_cast<unsigned char *>(out), &written) != 1)
        return std::nullopt;
    return written;
}

QByteArray pkcs7Pad(const QByteArray &data)
{
    // Always at least one byte: 20 bytes get 12 bytes of value 12, and 32 bytes get a full block
    // of 16.
    const int padding = kBlockSize - static_cast<int>(data.size() % kBlockSize);
    return data + QByteArray(padding, static_cast<char>(padding));
}

std::optional<QByteArray> pkcs7Unpad(const QByteArray &data)
{
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        return std::nullopt;
    // The last byte is the padding length; each of those final bytes must equal it.
    const int padding = static_cast<unsigned char>(data.back());
    if (padding < 1 || padding > kBlockSize)
        return std::nullopt;
    for (qsizetype i = data.size() - padding; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data.at(i)) != padding)
            return std::nullopt;
    }
    return data.left(data.size() - padding);
}

} // namespace velmorant::cipher
