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

// AES over data given in pieces, written into the caller's room: counter
// mode (no padding of its own), or CBC decryption, whose PKCS7 padding is
// checked at the end. The pieces' outputs joined are what aesCtr, or aesCbc
// decrypting, gives for the whole.
class AesStream {
public:
    enum class Mode { counter, cbcDecrypt };
    AesStream(Mode mode, const QByteArray &key, const QByteArray &iv);
    ~AesStream();
    AesStream(const AesStream &) = delete;
    AesStream &operator=(const AesStream &) = delete;
    // Writes the piece's output to `out`, which has room for the piece and one
    // block more (counter mode writes as many bytes as it reads; `out` may be
    // the piece itself). Its length; null when the key or IV has another length.
    std::optional<qsizetype> update(QByteArrayView piece, char *out);
    // The end, into room for one block: CBC's last block without its padding.
    // Its length; null on bad padding or partial blocks.
    std::optional<qsizetype> finish(char *out);

private:
    struct Context;
    Context *m_context = nullptr;
};

// PKCS7 to a multiple of 16: 1 to 16 bytes of padding.
QByteArray pkcs7Pad(const QByteArray &data);
std::optional<QByteArray> pkcs7Unpad(const QByteArray &data);

constexpr int kBlockSize = 16;

} // namespace velmorant::cipher
