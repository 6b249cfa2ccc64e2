// Reads the library's key-material file from outside the library: the engine
// stand-ins and the account service stand-in need the same keys as the program.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace velmorant::tools {

std::optional<std::string> fromBase64(std::string text);

// An OpenSSL "enc" salted text (base64; AES-256-CBC, key and IV from
// EVP_BytesToKey with MD5) opened with the given pass phrase bytes.
std::optional<std::string> decryptSalted(const std::string &base64Text, const std::string &passBytes);

std::optional<std::string> readWholeFile(const std::filesystem::path &path);

// The clear text of a key the file holds wrapped under its super key
// ("ENCRYPT_KEY", "ENCRYPT_KEY_IV", "ENCRYPT_KEY_CONFIG", ...).
std::optional<std::string> unwrappedKey(const std::filesystem::path &materialPath, const char *name);

} // namespace velmorant::tools
