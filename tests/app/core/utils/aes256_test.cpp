/*
 * Checks that Aes256 writes and reads the same salted base64 format as `openssl enc -aes-256-cbc
 * -md md5 -a`, by running the openssl command line in both directions. opensslEnc passes the pass
 * phrase bytes through a temporary file and the input through standard input, and returns what
 * openssl prints. decoded turns a base64 result into raw bytes, so the tests can check the
 * "Salted__" magic, the eight salt bytes and the cipher text. Tests that call encrypt or decrypt2
 * first create ScopedKeyMaterial, which makes the keys come from TestKeys; encryptWith and
 * decryptWith take their pass phrase as an argument.
 */
#include "core/utils/aes256.h"

#include "support/files.h"
#include "support/test_key_material.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <set>

using velmorant::Aes256;
using velmorant::testing::ScopedKeyMaterial;
using velmorant::testing::TestKeys;

namespace {

// Runs Debian's openssl enc with the pass phrase's bytes read from a file, so
// that bytes above 0x7F reach it unchanged. Returns standard output.
QByteArray opensslEnc(const QStringList &arguments, const QByteArray &passPhraseBytes, const QByteArray &input)
{
    // The directory and its pass file are removed when dir leaves scope, which is after openssl
    // has exited, so the file is there for the whole run.
    QTemporaryDir dir;
    const QString passFile = dir.filePath(QStringLiteral("pass"));
    EXPECT_TRUE(velmorant::testing::writeFileContent(passFile, passPhraseBytes));
    QProcess openssl;
    // The fixed options choose the cipher, MD5 key derivation and base64 text. The caller's
    // arguments are appended after them, so -d, -A or -S with a salt set the direction, the line
    // wrapping or the salt.
    openssl.start(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-md"),
                              QStringLiteral("md5"), QStringLiteral("-a"), QStringLiteral("-pass"),
                              QStringLiteral("file:") + passFile}
                      + arguments);
    // If the openssl binary is missing, the test fails here instead of being skipped, and the
    // later expectations fail as well.
    EXPECT_TRUE(openssl.waitForStarted()) << "openssl is needed for the interoperability tests";
    openssl.write(input);
    // Closing standard input tells openssl the input has ended; without it, waitForFinished would
    // block until its timeout.
    openssl.closeWriteChannel();
    EXPECT_TRUE(openssl.waitForFinished());
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    return openssl.readAllStandardOutput();
}

// Latin-1 conversion keeps the text unchanged because base64 text is pure ASCII.
QByteArray decoded(const QString &base64Text)
{
    return QByteArray::fromBase64(base64Text.toLatin1());
}

} // namespace

TEST(Aes256, MatchesOpensslForTheSamePassPhraseAndSalt)
{
    // The same eight bytes go to openssl (as hex after -S) and to encryptWith, so both sides
    // derive the same key and IV.
    const QByteArray salt = QByteArray::fromHex("00fe7f80010203fe");
    const struct {
        QString text;
        QString passPhrase;
    } cases[] = {
        {QStringLiteral("hello"), QStringLiteral("secret")},
        {QString(), QStringLiteral("secret")},
        {QStringLiteral("{\"outbounds\":[{\"tag\":\"proxy\",\"server\":\"example.test\"}],\"ü\":\"سلام\"}"),
         QStringLiteral("a longer pass phrase, with blanks")},
        // U+20AC and U+0141 do not fit a byte: only their low bytes (0xAC, 0x41) count.
        {QStringLiteral("text"), QStringLiteral("k\u20ACy\u0141")},
    };
    for (const auto &c : cases) {
        // With -S, OpenSSL 3 writes the cipher text alone, without magic and salt.
        const QByteArray fromOpenssl =
            QByteArray::fromBase64(opensslEnc({QStringLiteral("-S"), QString::fromLatin1(salt.toHex())},
                                              Aes256::passPhraseBytes(c.passPhrase), c.text.toUtf8()));
        // ours holds 8 magic bytes, then the 8 salt bytes, then the cipher text. With -S,
        // openssl's output holds only the cipher text, so it is compared from byte 16 on.
        const QByteArray ours = decoded(Aes256::encryptWith(c.text, c.passPhrase, salt));
        EXPECT_EQ(ours.left(16), QByteArray("Salted__") + salt);
        // Without this check, two empty outputs would pass the comparison below.
        EXPECT_FALSE(fromOpenssl.isEmpty());
        EXPECT_EQ(ours.mid(16), fromOpenssl) << c.text.toStdString();
    }
    // The same byte mapping, checked directly against passPhraseBytes without running openssl.
    EXPECT_EQ(Aes256::passPhraseBytes(QStringLiteral("k\u20ACy\u0141")), QByteArray("k\xAC"
                                                                                    "yA"));
}

// Without -A, openssl wraps base64 at 64 columns, so the long text gives output spread over
// several lines that decryptWith must accept.
TEST(Aes256, DecryptsOpensslOutputIncludingItsLineBreaks)
{
    // 200 'x' characters plus multibyte UTF-8 give cipher text far longer than one 64-character
    // line.
    const QString longText = QString(200, QLatin1Char('x')) + QStringLiteral(" end ✓");
    for (const QString &text : {QStringLiteral("hello"), longText}) {
        const QByteArray fromOpenssl = opensslEnc({}, "pass\xAC", text.toUtf8());
        EXPECT_EQ(Aes256::decryptWith(QString::fromLatin1(fromOpenssl), QStringLiteral("pass\u20AC")), text);
    }
}

TEST(Aes256, EncryptUsesTheConfigPassPhraseAndOpensslDecryptsIt)
{
    ScopedKeyMaterial keys;
    const QString text = QStringLiteral("{\"log\":{\"level\":\"warn\"}}");
    const QString first = Aes256::encrypt(text);
    const QString second = Aes256::encrypt(text);
    EXPECT_NE(first, second) << "each call draws a fresh salt";
    for (const QString &result : {first, second}) {
        EXPECT_TRUE(decoded(result).startsWith("Salted__"));
        EXPECT_EQ(Aes256::decryptWith(result, TestKeys::configPassPhrase()), text);
        // -A makes openssl read the base64 as one unbroken line, which is the form encrypt
        // produces.
        EXPECT_EQ(opensslEnc({QStringLiteral("-d"), QStringLiteral("-A")}, TestKeys::configPassPhrase().toLatin1(),
                             result.toLatin1()),
                  text.toUtf8());
    }
}

// Empty text still gets one full 16-byte padding block. With the 16-byte header that makes 32
// bytes, and 32 bytes in base64 take ceil(32/3)*4 = 44 characters.
TEST(Aes256, EmptyTextGives44Base64Characters)
{
    ScopedKeyMaterial keys;
    const QString result = Aes256::encrypt(QString());
    EXPECT_EQ(result.size(), 44);
    EXPECT_EQ(decoded(result).size(), 32);
    EXPECT_FALSE(result.contains(QLatin1Char('\n')));
}

TEST(Aes256, SaltBytesAreUniformBelow255)
{
    ScopedKeyMaterial keys;
    std::set<int> seen;
    for (int run = 0; run < 1000; ++run) {
        // Bytes 8 to 15 of the decoded result are the salt.
        const QByteArray salt = decoded(Aes256::encrypt(QStringLiteral("x"))).mid(8, 8);
        ASSERT_EQ(salt.size(), 8);
        for (char byte : salt)
            seen.insert(static_cast<unsigned char>(byte));
    }
    // 1000 runs of 8 bytes give 8,000 salt bytes, about 31 per value on average. So 255 never
    // appearing while all other values appear shows the range ends at 254.
    EXPECT_EQ(seen.count(255), 0u);
    // 8,000 draws: every value from 0 to 254 turns up.
    EXPECT_EQ(seen.size(), 255u);
}

// decrypt2 decrypts under TestKeys::superKey. On any malformed input it returns std::nullopt
// rather than text.
TEST(Aes256, Decrypt2UnwrapsUnderTheSuperKeyAndRefusesBadInput)
{
    ScopedKeyMaterial keys;
    // openssl wraps the text under the super key with a salt of its own, on one base64 line.
    const QByteArray wrapped = opensslEnc({QStringLiteral("-A")}, TestKeys::superKey().toLatin1(), "key text");
    EXPECT_EQ(Aes256::decrypt2(QString::fromLatin1(wrapped)), QStringLiteral("key text"));

    // The 24-byte text pads to 32 bytes of cipher text, so the decoded result is 16 + 32 = 48
    // bytes.
    const QString good = Aes256::encryptWith(QStringLiteral("0123456789abcdef-padding"), TestKeys::superKey(),
                                             QByteArray::fromHex("0102030405060708"));
    QByteArray truncated = decoded(good);
    // Chopping one byte leaves 47 bytes: 31 bytes after the header, which is not a whole number of
    // 16-byte blocks.
    truncated.chop(1);
    QByteArray badPadding = decoded(good);
    // Changing the last cipher byte scrambles the whole decrypted last block, so its padding no
    // longer checks out for this fixed key and salt.
    badPadding[badPadding.size() - 1] = static_cast<char>(badPadding.at(badPadding.size() - 1) ^ 0x5A);
    const struct {
        const char *name;
        QString input;
    } refused[] = {
        {"not base64", QStringLiteral("@@not base64@@")},
        {"no magic", QString::fromLatin1(QByteArray("Peppered0123456789abcdef0123456789").toBase64())},
        {"shorter than 16 bytes", QString::fromLatin1(QByteArray("Salted__abc").toBase64())},
        {"magic and salt only", QString::fromLatin1(QByteArray("Salted__12345678").toBase64())},
        {"not whole blocks", QString::fromLatin1(truncated.toBase64())},
        {"bad padding", QString::fromLatin1(badPadding.toBase64())},
        {"empty", QString()},
    };
    for (const auto &c : refused)
        EXPECT_EQ(Aes256::decrypt2(c.input), std::nullopt) << c.name;
    // The unaltered input still decrypts, which shows the refusals above come from the damage and
    // not from the key.
    EXPECT_EQ(Aes256::decrypt2(good), QStringLiteral("0123456789abcdef-padding"));
}

TEST(Aes256, MalformedUtf8DecodesToReplacementCharacters)
{
    // 0xFF and 0xFE cannot occur in UTF-8, and decryptWith turns each one into its own U+FFFD.
    const QByteArray raw("ok\xFF\xFE");
    const QByteArray fromOpenssl = opensslEnc({QStringLiteral("-A")}, "pass", raw);
    EXPECT_EQ(Aes256::decryptWith(QString::fromLatin1(fromOpenssl), QStringLiteral("pass")),
              QStringLiteral("ok\uFFFD\uFFFD"));
}
