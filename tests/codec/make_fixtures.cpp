// Writes the .kryp fixtures of tests/data (except those made by Python's zlib, see
// make_python_fixtures.py) with fixed salts and nonces, so that regenerating gives the same bytes.
// Usage: make_codec_fixtures OUTPUT_DIR

#include "codec/base64.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/document_codec_p.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace orvantel::codec;
namespace fs = std::filesystem;

const std::string password = "correct horse battery staple";
const std::string precomposedPassword = "p\xC3\xA4sswort";   // "pässwort", U+00E4
// The literal is split before "e" because a hex escape takes every hex digit that follows it, and
// \x9Fe would be read as one escape. CRLF, tab and trailing spaces are there to show that the text
// comes back unchanged.
const std::string unicodeText = "# Notizen\n\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, "
                                "\xF0\x9F\x8E\x89\r\nTab\there, trailing spaces   \n";

// Set once by main() before the first writeFile(), which resolves each name against it.
fs::path outputDir;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "make_codec_fixtures: %s\n", what.c_str());
    std::exit(1);
}

// Binary mode keeps "\n" and "\r\n" as they are on every platform; the fixtures depend on exact
// bytes.
void writeFile(const std::string& name, std::string_view bytes)
{
    std::ofstream out(outputDir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays in its failed state, so this one test covers opening as
    // well as writing.
    if (!out)
        die("cannot write " + name);
}

std::string asString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Derives salt and nonce from the seed, which makes the container repeatable. Seed 1 gives a salt
// counting up from 31 and a nonce counting up from 17 + 128 = 145; the casts wrap values above
// 255. Each call in main() has its own seed, so no two containers share a salt and nonce. Take an
// unused seed for a new one.
Bytes container(std::string_view text, std::string_view pass, std::uint8_t seed)
{
    Salt salt;
    Nonce nonce;
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(seed * 31 + i);
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(seed * 17 + 0x80 + i);
    auto result = detail::encryptDocumentWith(text, pass, salt, nonce);
    if (!result)
        die("encryption failed");
    return std::move(result).value();
}

// The regular encoding: containers above 1024 bytes are compressed before base64, smaller ones are
// not.
std::string fileOf(const Bytes& containerBytes)
{
    auto file = encodeEncryptedFile(containerBytes);
    if (!file)
        die("encoding failed");
    return asString(file.value());
}

// Base64 of the bytes as they stand, skipping the compression step: for damaged containers.
std::string rawFileOf(const Bytes& bytes) { return asString(encodeBase64(bytes)); }

// Repeats a 56-character line and cuts the result to length: 944 takes 17 lines, 952 characters,
// and drops the last 8.
std::string patternText(std::size_t length)
{
    std::string text;
    static constexpr std::string_view line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    while (text.size() < length)
        text += line;
    text.resize(length);
    return text;
}

// Works on its own copy, so the caller's container stays intact for the next fixture. An offset
// past the end throws from at().
Bytes flipped(Bytes bytes, std::size_t offset)
{
    bytes.at(offset) ^= 0x01;
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        die("usage: make_codec_fixtures OUTPUT_DIR");
    outputDir = argv[1];

    // A container is 80 bytes longer than its text: 4 of magic, 16 of salt, 32 of verifier, 12 of
    // nonce and 16 of tag. 944 thus gives 1024 bytes, the last size left uncompressed, and 945
    // gives 1025.
    const std::string text944 = patternText(944);
    const std::string text945 = patternText(945);
    const std::string textMultiBlock = patternText(70000); // more than one 64 KiB stored block
    writeFile("text_empty.txt", "");
    writeFile("text_nothing_to_hide.txt", "Nothing to hide.\n");
    writeFile("text_unicode.txt", unicodeText);
    writeFile("text_944_bytes.txt", text944);
    writeFile("text_945_bytes.txt", text945);
    writeFile("text_70000_bytes.txt", textMultiBlock);

    const Bytes empty = container("", password, 1);
    const Bytes unicode = container(unicodeText, precomposedPassword, 3);
    const Bytes compressed945 = container(text945, password, 5);

    writeFile("good_empty.kryp", fileOf(empty));
    writeFile("good_empty_password.kryp", fileOf(container("Nothing to hide.\n", "", 2)));
    writeFile("good_unicode_precomposed_password.kryp", fileOf(unicode));
    writeFile("good_944_bytes_uncompressed.kryp", fileOf(container(text944, password, 4)));
    writeFile("good_945_bytes_compressed.kryp", fileOf(compressed945));
    writeFile("good_70000_bytes_compressed.kryp", fileOf(container(textMultiBlock, password, 6)));

    // Base64 layer: nothing but canonical, unwrapped base64 is accepted.
    const std::string emptyFile = fileOf(empty);
    writeFile("fail_trailing_newline.kryp", emptyFile + "\n");
    writeFile("fail_trailing_crlf.kryp", emptyFile + "\r\n");
    writeFile("fail_inner_space.kryp", emptyFile.substr(0, 40) + " " + emptyFile.substr(40));
    writeFile("fail_leading_tab.kryp", "\t" + emptyFile);
    // 80 bytes are 26 groups of three and two bytes over, so the 108 characters end in a single
    // "=". Without it 107 remain, not a multiple of four.
    writeFile("fail_missing_padding.kryp", emptyFile.substr(0, emptyFile.size() - 1));
    {
        std::string misplaced = emptyFile;
        misplaced[50] = '=';
        writeFile("fail_misplaced_padding.kryp", misplaced);
    }
    {
        // 80 bytes leave two unused bits in the last character before "=".
        std::string bits = emptyFile;
        char& last = bits[bits.size() - 2];
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto index = alphabet.find(last);
        // With the unused bits zero, the index is a multiple of four. Otherwise setting the lowest
        // bit might change nothing, and the fixture would be a valid file.
        if (index == std::string_view::npos || (index & 3) != 0)
            die("unexpected final character");
        // For example "Q" (16) becomes "R" (17). A lenient decoder would still get the same 80
        // bytes, so only a check for canonical form can refuse this file.
        last = alphabet[index | 1];
        writeFile("fail_nonzero_trailing_bits.kryp", bits);
    }
    {
        std::string urlSafe = fileOf(unicode);
        bool changed = false;
        for (char& c : urlSafe) {
            if (c == '+' || c == '/') {
                c = c == '+' ? '-' : '_';
                changed = true;
            }
        }
        // Without a replaced character the file would still be valid base64, and the fixture would
        // test nothing.
        if (!changed)
            die("no + or / to replace");
        writeFile("fail_url_safe_alphabet.kryp", urlSafe);
    }
    {
        std::string wrapped;
        const std::string compressedFile = fileOf(compressed945);
        // substr() shortens the last piece by itself. Every line gets a newline, the last one
        // included.
        for (std::size_t i = 0; i < compressedFile.size(); i += 76)
            wrapped += compressedFile.substr(i, 76) + "\n";
        writeFile("fail_wrapped_at_76_columns.kryp", wrapped);
    }
    writeFile("fail_utf8_bom.kryp", "\xEF\xBB\xBF" + emptyFile);
    // 0xFF and 0xFE occur nowhere in UTF-8. They replace two characters, so the length is still
    // that of a good file.
    writeFile("fail_not_utf8.kryp", "\xFF\xFE" + emptyFile.substr(2));
    writeFile("fail_empty_file.kryp", "");

    // Container layer.
    {
        Bytes wrongMagic = empty;
        // Changes the last of the four magic bytes and leaves the rest of the container as it was.
        wrongMagic[3] = '8';
        writeFile("fail_wrong_magic.kryp", fileOf(wrongMagic));
    }
    writeFile("fail_shorter_than_magic.kryp", rawFileOf(Bytes(empty.begin(), empty.begin() + 3)));
    // 24 bytes hold the magic, the salt and the first 4 bytes of the verifier.
    writeFile("fail_short_container_with_magic.kryp", rawFileOf(Bytes(empty.begin(), empty.begin() + 24)));
    // 51 is one byte short of the 52-byte header, 52 is a header with no sealed box behind it, and
    // 79 leaves a box of 27 bytes, one fewer than nonce and tag need.
    writeFile("fail_51_byte_container_with_magic.kryp", rawFileOf(Bytes(empty.begin(), empty.begin() + 51)));
    writeFile("fail_52_byte_container.kryp", rawFileOf(Bytes(empty.begin(), empty.begin() + 52)));
    writeFile("fail_79_byte_container.kryp", rawFileOf(Bytes(empty.begin(), empty.begin() + 79)));
    // The offsets follow the layout: salt from 4, verifier from 20, nonce from 52, ciphertext from
    // 64, and the tag at the very end.
    writeFile("fail_flipped_salt.kryp", fileOf(flipped(unicode, 4)));
    writeFile("fail_flipped_verifier.kryp", fileOf(flipped(unicode, 20)));
    writeFile("fail_flipped_nonce.kryp", fileOf(flipped(unicode, 52)));
    writeFile("fail_flipped_ciphertext.kryp", fileOf(flipped(unicode, 64)));
    writeFile("fail_flipped_tag.kryp", fileOf(flipped(unicode, unicode.size() - 1)));
    // C0 AF is an overlong form of "/", which UTF-8 forbids. The container itself is sealed
    // correctly, so only the check of the decrypted text can object.
    writeFile("fail_invalid_utf8_plaintext.kryp", fileOf(container("overlong slash \xC0\xAF", password, 7)));

    // Compression layer: a payload that is not exactly one complete stream is not inflated.
    {
        // Compresses the container directly, because the damage has to be done between compression
        // and base64. rawFileOf() then adds only the base64 layer.
        auto payload = compressPayload(compressed945);
        if (!payload)
            die("compression failed");
        Bytes truncated(payload.value().begin(), payload.value().end() - 10);
        writeFile("fail_truncated_compressed.kryp", rawFileOf(truncated));
        Bytes trailing = payload.value();
        trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        writeFile("fail_compressed_trailing_bytes.kryp", rawFileOf(trailing));
    }
    return 0;
}
