#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velmorant::cipher {

// AES in CBC mode with PKCS7 padding. The key's length (16, 24 or 32 bytes)
// picks AES-128, -192 or -256; the IV is one block. Null for a key or IV of
// another length, and when decrypting meets bad padding or partial blocks.
std::optional<QByteArray> aesCbc(bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &data);

// AES in counter mode: the IV is the first counter block, incremented after
// each block as one 128-bit big-endian number. No padding of its own.
std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &data);

// AES in counter mode over data given in pieces: the pieces' outputs joined
// are what aesCtr gives for the whole.
class AesCtrStream {
public:
    AesCtrStream(const QByteArray &key, const QByteArray &iv);
    ~AesCtrStream();
    AesCtrStream(const AesCtrStream &) = delete;
    AesCtrStream &operator=(const AesCtrStream &) = delete;
    // Null when the key or IV has another length.
    std::optional<QByteArray> update(QByteArrayView piece);

private:
    struct Context;
    Context *m_context = nullptr;
};

// PKCS7 to a multiple of 16: 1 to 16 bytes of padding.
QByteArray pkcs7Pad(const QByteArray &data);
std::optional<QByteArray> pkcs7Unpad(const QByteArray &data);

constexpr int kBlockSize = 16;

} // namespace velmorant::cipher
