// Writes the generated files of tests/data: the codec's fixtures (except those made by Python's
// zlib, see tests/codec/make_python_fixtures.py) and the hostile corpus in hostile/. Salts, nonces
// and pseudo-random bytes are fixed, so that regenerating gives the same bytes; the fixtures are
// the format's reference. What each file must give is its row in fixtures.tsv.
//
//   make_fixtures DATA_DIR           writes them
//   make_fixtures --check DATA_DIR   compares them with what DATA_DIR holds; fails on a difference

#include "codec/base64.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/document_codec_p.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace orvantel::codec;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_fixtures: %s\n", what.c_str());
    std::exit(1);
}

// The generated files, by path below the data folder, in the order they are made.
using Files = std::vector<std::pair<std::string, std::string>>;

std::string asString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes container(std::string_view text, std::string_view password, const Salt& salt, const Nonce& nonce) {
    auto result = detail::encryptDocumentWith(text, password, salt, nonce);
    if (!result)
        die("encryption failed: " + result.error().description);
    return std::move(result).value();
}

// The file bytes of a container, in the form the editor writes (compressed above 1024 bytes).
std::string fileOf(const Bytes& containerBytes) {
    auto file = encodeEncryptedFile(containerBytes);
    if (!file)
        die("encoding failed");
    return asString(file.value());
}

// Base64 of the bytes as they stand, skipping the compression step: for damaged containers and
// payloads.
std::string rawFileOf(const Bytes& bytes) { return asString(encodeBase64(bytes)); }

Bytes flipped(Bytes bytes, std::size_t offset) {
    bytes.at(offset) ^= 0x01;
    return bytes;
}

Bytes truncated(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// ---- The codec's fixtures: one layer's rule each, on small documents. ----

const std::string password = "correct horse battery staple";
const std::string precomposedPassword = "p\xC3\xA4sswort"; // "pässwort", U+00E4
const std::string unicodeText =
    "# Notizen\n\nGr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, "
    "\xF0\x9F\x8E\x89\r\nTab\there, trailing spaces   \n";

// Salt and nonce counting up from a value of their own for each fixture.
Bytes fixtureContainer(std::string_view text, std::string_view pass, std::uint8_t seed) {
    Salt salt;
    Nonce nonce;
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(seed * 31 + i);
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(seed * 17 + 0x80 + i);
    return container(text, pass, salt, nonce);
}

std::string patternText(std::size_t length) {
    std::string text;
    static constexpr std::string_view line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    while (text.size() < length)
        text += line;
    text.resize(length);
    return text;
}

void addCodecFixtures(Files& files) {
    auto add = [&files](const std::string& name, std::string bytes) { files.emplace_back(name, std::move(bytes)); };

    const std::string text944 = patternText(944);
    const std::string text945 = patternText(945);
    const std::string textMultiBlock = patternText(70000); // more than one 64 KiB stored block
    add("text_empty.txt", "");
    add("text_nothing_to_hide.txt", "Nothing to hide.\n");
    add("text_unicode.txt", unicodeText);
    add("text_944_bytes.txt", text944);
    add("text_945_bytes.txt", text945);
    add("text_70000_bytes.txt", textMultiBlock);

    const Bytes empty = fixtureContainer("", password, 1);
    const Bytes unicode = fixtureContainer(unicodeText, precomposedPassword, 3);
    const Bytes compressed945 = fixtureContainer(text945, password, 5);

    add("good_empty.kryp", fileOf(empty));
    add("good_empty_password.kryp", fileOf(fixtureContainer("Nothing to hide.\n", "", 2)));
    add("good_unicode_precomposed_password.kryp", fileOf(unicode));
    add("good_944_bytes_uncompressed.kryp", fileOf(fixtureContainer(text944, password, 4)));
    add("good_945_bytes_compressed.kryp", fileOf(compressed945));
    add("good_70000_bytes_compressed.kryp", fileOf(fixtureContainer(textMultiBlock, password, 6)));

    // Base64 layer: nothing but canonical, unwrapped base64 is accepted.
    const std::string emptyFile = fileOf(empty);
    add("fail_trailing_newline.kryp", emptyFile + "\n");
    add("fail_trailing_crlf.kryp", emptyFile + "\r\n");
    add("fail_inner_space.kryp", emptyFile.substr(0, 40) + " " + emptyFile.substr(40));
    add("fail_leading_tab.kryp", "\t" + emptyFile);
    add("fail_missing_padding.kryp", emptyFile.substr(0, emptyFile.size() - 1));
    {
        std::string misplaced = emptyFile;
        misplaced[50] = '=';
        add("fail_misplaced_padding.kryp", misplaced);
    }
    {
        // 80 bytes leave two unused bits in the last character before "=".
        std::string bits = emptyFile;
        char& last = bits[bits.size() - 2];
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto index = alphabet.find(last);
        if (index == std::string_view::npos || (index & 3) != 0)
            die("unexpected final character");
        last = alphabet[index | 1];
        add("fail_nonzero_trailing_bits.kryp", bits);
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
        if (!changed)
            die("no + or / to replace");
        add("fail_url_safe_alphabet.kryp", urlSafe);
    }
    {
        std::string wrapped;
        const std::string compressedFile = fileOf(compressed945);
        for (std::size_t i = 0; i < compressedFile.size(); i += 76)
            wrapped += compressedFile.substr(i, 76) + "\n";
        add("fail_wrapped_at_76_columns.kryp", wrapped);
    }
    add("fail_utf8_bom.kryp", "\xEF\xBB\xBF" + emptyFile);
    add("fail_not_utf8.kryp", "\xFF\xFE" + emptyFile.substr(2));
    add("fail_empty_file.kryp", "");

    // Container layer.
    {
        Bytes wrongMagic = empty;
        wrongMagic[3] = '8';
        add("fail_wrong_magic.kryp", fileOf(wrongMagic));
    }
    add("fail_shorter_than_magic.kryp", rawFileOf(truncated(empty, 3)));
    add("fail_short_container_with_magic.kryp", rawFileOf(truncated(empty, 24)));
    add("fail_51_byte_container_with_magic.kryp", rawFileOf(truncated(empty, 51)));
    add("fail_52_byte_container.kryp", rawFileOf(truncated(empty, 52)));
    add("fail_79_byte_container.kryp", rawFileOf(truncated(empty, 79)));
    add("fail_flipped_salt.kryp", fileOf(flipped(unicode, 4)));
    add("fail_flipped_verifier.kryp", fileOf(flipped(unicode, 20)));
    add("fail_flipped_nonce.kryp", fileOf(flipped(unicode, 52)));
    add("fail_flipped_ciphertext.kryp", fileOf(flipped(unicode, 64)));
    add("fail_flipped_tag.kryp", fileOf(flipped(unicode, unicode.size() - 1)));
    add("fail_invalid_utf8_plaintext.kryp", fileOf(fixtureContainer("overlong slash \xC0\xAF", password, 7)));

    // Compression layer: a payload that is not exactly one complete stream is not inflated.
    {
        auto payload = compressPayload(compressed945);
        if (!payload)
            die("compression failed");
        Bytes truncatedPayload(payload.value().begin(), payload.value().end() - 10);
        add("fail_truncated_compressed.kryp", rawFileOf(truncatedPayload));
        Bytes trailing = payload.value();
        trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        add("fail_compressed_trailing_bytes.kryp", rawFileOf(trailing));
    }
}

// ---- The hostile corpus: files that look like, or once were, documents and must all be
// refused. Containers are made with the password in hostile/password.txt, so a refusal is never
// just a wrong password, except for other_password.kryp, which is exactly that. ----

const std::string hostilePassword = "hostile corpus";
const std::string otherPassword = "not the corpus password";

// Salt and nonce each filled with one value of their own.
Bytes hostileContainer(const std::string& text, const std::string& key, std::uint8_t seed) {
    Salt salt;
    Nonce nonce;
    salt.fill(seed);
    nonce.fill(static_cast<std::uint8_t>(seed + 1));
    return container(text, key, salt, nonce);
}

Bytes pseudoRandom(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Raw DEFLATE at the highest level, which the editor never writes but any reader must expect.
Bytes deflated(const Bytes& input) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        die("deflateInit2");
    Bytes output(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        die("deflate");
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

std::string documentText() {
    std::string text = "Quarterly notes, not for sharing.\n";
    while (text.size() < 2000)
        text += "Ledger line with café, Straße and 日本語 to keep it honest. ";
    return text;
}

void addHostileCorpus(Files& files) {
    auto add = [&files](const std::string& name, std::string bytes) {
        files.emplace_back("hostile/" + name, std::move(bytes));
    };

    const Bytes good = hostileContainer(documentText(), hostilePassword, 0x11); // compressed when encoded
    const std::size_t ciphertextEnd = good.size() - tagLength;
    const std::string goodFile = fileOf(good);

    // Not containers at all.
    add("zero_bytes.kryp", "");
    add("only_equals.kryp", "====");
    add("only_equals_4096.kryp", std::string(4096, '='));
    add("nul_bytes.kryp", std::string(4096, '\0'));
    add("random_bytes.kryp", asString(pseudoRandom(4096, 1)));
    add("random_bytes_base64.kryp", rawFileOf(pseudoRandom(4096, 2)));
    add("plain_text_words.kryp", "Meeting notes: buy milk, call Anna about the lease.\n");
    add("base64_of_magic_only.kryp", rawFileOf(bytesOf("VKT7")));
    add("overlong_utf8.kryp", "\xC0\xAF" + goodFile);

    // A good file damaged in its text layer.
    std::string withNul = goodFile;
    withNul[withNul.size() / 2] = '\0';
    add("nul_inside_base64.kryp", withNul);
    add("base64_cut_by_one_character.kryp", goodFile.substr(0, goodFile.size() - 1));
    add("base64_with_line_breaks.kryp", goodFile.substr(0, 76) + "\n" + goodFile.substr(76) + "\n");
    std::string utf16 = "\xFF\xFE";
    for (char c : goodFile)
        utf16 += std::string{c, '\0'};
    add("base64_as_utf16le_with_bom.kryp", utf16);

    // The compression layer.
    add("deflate_bomb.kryp", rawFileOf(deflated(Bytes(64u << 20, 0))));
    Bytes magicThenZeros = bytesOf("VKT7");
    magicThenZeros.resize(64u << 20, 0);
    add("deflate_bomb_with_magic.kryp", rawFileOf(deflated(magicThenZeros)));
    add("deflate_of_foreign_text.kryp", rawFileOf(deflated(bytesOf("just some text, compressed"))));
    const auto payload = decodeBase64(goodFile).value();
    add("truncated_compressed_stream.kryp", rawFileOf(truncated(payload, payload.size() / 2)));
    add("flipped_compressed_block_header.kryp", rawFileOf(flipped(payload, 0)));

    // Each region of the container, cut short inside it or with one bit changed.
    add("truncated_magic.kryp", fileOf(truncated(good, 2)));
    add("truncated_salt.kryp", fileOf(truncated(good, 4 + saltLength / 2)));
    add("truncated_verifier.kryp", fileOf(truncated(good, 20 + verifierLength / 2)));
    add("truncated_nonce.kryp", fileOf(truncated(good, 52 + nonceLength / 2)));
    add("truncated_ciphertext.kryp", fileOf(truncated(good, 64 + (ciphertextEnd - 64) / 2)));
    add("truncated_tag.kryp", fileOf(truncated(good, good.size() - 1)));
    add("flipped_magic.kryp", fileOf(flipped(good, 0)));
    add("flipped_salt.kryp", fileOf(flipped(good, 4)));
    add("flipped_verifier.kryp", fileOf(flipped(good, 20)));
    add("flipped_nonce.kryp", fileOf(flipped(good, 52)));
    add("flipped_ciphertext.kryp", fileOf(flipped(good, 64 + 100)));
    add("flipped_tag.kryp", fileOf(flipped(good, good.size() - 1)));
    Bytes appended = good;
    appended.push_back(0);
    add("container_with_appended_byte.kryp", fileOf(appended));

    // Containers that decrypt, but not to text.
    add("plaintext_not_utf8.kryp", fileOf(hostileContainer("abc\xFF\xFE"
                                                           "def",
                                                           hostilePassword, 0x21)));
    add("plaintext_encoded_surrogate.kryp", fileOf(hostileContainer("half \xED\xA0\x80 pair", hostilePassword, 0x22)));
    add("plaintext_overlong_nul.kryp", fileOf(hostileContainer("nul \xC0\x80 inside", hostilePassword, 0x23)));

    // A sound document under another password.
    add("other_password.kryp", fileOf(hostileContainer(documentText(), otherPassword, 0x31)));

    add("password.txt", hostilePassword + "\n");
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(missing)";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        die("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check)
        die("usage: make_fixtures [--check] DATA_DIR");
    const fs::path dataDir = argv[argc - 1];

    Files files;
    addCodecFixtures(files);
    addHostileCorpus(files);

    int differing = 0;
    for (const auto& [name, bytes] : files) {
        if (!check) {
            write(dataDir / name, bytes);
        } else if (contentsOf(dataDir / name) != bytes) {
            std::fprintf(stderr, "make_fixtures: %s differs from what the generator makes\n", name.c_str());
            ++differing;
        }
    }
    if (differing != 0)
        return 1;
    std::printf("%s %zu files in %s\n", check ? "checked" : "wrote", files.size(), dataDir.string().c_str());
    return 0;
}
