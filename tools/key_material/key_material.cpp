/*
 * Unwraps a named key from a JSON key-material file in a fixed chain: read the whole file, parse
 * it, join the super key's and the named key's string pieces, base64-decode both, then open the
 * decoded key text as OpenSSL salted ciphertext with the super key's bytes as pass phrase. Each
 * step returns nothing on failure, so any bad link gives nothing.
 */
#include "key_material.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace velmorant::tools {

namespace {

// The text of a key's four pieces, joined.
std::optional<std::string> joinedPieces(const nlohmann::ordered_json &material, const char *name)
{
    const auto found = material.find(name);
    // A missing name or a non-array value gives nothing; an empty array gives an empty string,
    // which fromBase64 then refuses.
    if (found == material.end() || !found->is_array())
        return std::nullopt;
    std::string joined;
    for (const auto &piece : *found) {
        if (!piece.is_string())
            return std::nullopt;
        joined += piece.get<std::string>();
    }
    return joined;
}

} // namespace

std::optional<std::string> fromBase64(std::string text)
{
    std::erase(text, '\n');
    std::erase(text, '\r');
    // EVP_DecodeBlock takes only whole 4-character groups, so any other length is refused here.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to length 3, and trimming its
    // two '=' leaves 1 byte.
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

std::optional<std::string> decryptSalted(const std::string &base64Text, const std::string &passBytes)
{
    const auto raw = fromBase64(base64Text);
    // 16 bytes are the minimum: "Salted__" and an 8-byte salt, with the ciphertext after them.
    if (!raw || raw->size() < 16 || raw->compare(0, 8, "Salted__") != 0)
        return std::nullopt;
    unsigned char key[32];
    unsigned char iv[16];
    // One MD5 round over pass phrase and salt gives the 32-byte key and 16-byte IV; any other key
    // length is refused.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), reinterpret_cast<const unsigned char *>(raw->data() + 8),
                       reinterpret_cast<const unsigned char *>(passBytes.data()), static_cast<int>(passBytes.size()), 1,
                       key, iv)
        != 32)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    const std::string cipherText = raw->substr(16);
    // Room for one extra block, since a decrypt update may write up to one block beyond its input.
    std::string plain(cipherText.size() + 16, '\0');
    int written = 0;
    int last = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                             reinterpret_cast<const unsigned char *>(cipherText.data()),
                             static_cast<int>(cipherText.size()))
               != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &last) != 1)
        return std::nullopt;
    // The final step strips the padding; a wrong pass phrase usually fails its padding check and
    // so gives nothing.
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

std::optional<std::string> readWholeFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> unwrappedKey(const std::filesystem::path &materialPath, const char *name)
{
    const auto text = readWholeFile(materialPath);
    if (!text)
        return std::nullopt;
    // Parsing without exceptions: bad JSON gives a discarded value, which is not an object and is
    // refused.
    const auto material = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!material.is_object())
        return std::nullopt;
    const auto superPieces = joinedPieces(material, "getSuperKey");
    const auto keyPieces = joinedPieces(material, name);
    if (!superPieces || !keyPieces)
        return std::nullopt;
    const auto superKey = fromBase64(*superPieces);
    // The named key is decoded here and again inside decryptSalted, so its pieces hold base64 of
    // base64 salted text.
    const auto wrapped = fromBase64(*keyPieces);
    if (!superKey || !wrapped)
        return std::nullopt;
    return decryptSalted(*wrapped, *superKey);
}

} // namespace velmorant::tools
