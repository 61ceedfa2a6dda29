// Writes the hostile corpus: files that look like, or once were, Orvantel documents and must all be
// refused. Every byte is reproducible (fixed salts, nonces and pseudo-random bytes).
//
//   make_hostile_corpus OUTPUT_FOLDER
//
// Containers are made with the password in password.txt, so a refusal is never just a wrong
// password, except for other_password.kryp, which is exactly that.
#include "codec/base64.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/document_codec_p.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace orvantel::codec;

namespace {

const std::string password = "hostile corpus";
const std::string otherPassword = "not the corpus password";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_hostile_corpus: %s\n", what.c_str());
    std::exit(1);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes pseudoRandom(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

Bytes container(const std::string& text, const std::string& key, std::uint8_t seed) {
    std::array<std::uint8_t, saltLength> salt{};
    std::array<std::uint8_t, nonceLength> nonce{};
    salt.fill(seed);
    nonce.fill(static_cast<std::uint8_t>(seed + 1));
    auto made = detail::encryptDocumentWith(text, key, salt, nonce);
    if (!made)
        fail("encryptDocumentWith: " + made.error().description);
    return made.value();
}

// The file bytes of a container, in the form the editor writes (compressed above 1024 bytes).
std::string encoded(const Bytes& containerBytes) {
    auto file = encodeEncryptedFile(containerBytes);
    if (!file)
        fail("encodeEncryptedFile");
    return textOf(file.value());
}

std::string base64(const Bytes& bytes) { return textOf(encodeBase64(bytes)); }

// Raw DEFLATE at the highest level, which the editor never writes but any reader must expect.
Bytes deflated(const Bytes& input) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
    Bytes output(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        fail("deflate");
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

Bytes truncated(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes flipped(Bytes bytes, std::size_t offset) {
    bytes.at(offset) ^= 0x01;
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        fail("usage: make_hostile_corpus OUTPUT_FOLDER");
    const std::string folder = argv[1];
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& name, const std::string& bytes) { files.emplace_back(name, bytes); };

    const Bytes good = container(documentText(), password, 0x11); // compressed when encoded
    const std::size_t ciphertextEnd = good.size() - tagLength;
    const std::string goodFile = encoded(good);

    // Not containers at all.
    add("zero_bytes.kryp", "");
    add("only_equals.kryp", "====");
    add("only_equals_4096.kryp", std::string(4096, '='));
    add("nul_bytes.kryp", std::string(4096, '\0'));
    add("random_bytes.kryp", textOf(pseudoRandom(4096, 1)));
    add("random_bytes_base64.kryp", base64(pseudoRandom(4096, 2)));
    add("plain_text_words.kryp", "Meeting notes: buy milk, call Anna about the lease.\n");
    add("base64_of_magic_only.kryp", base64(bytesOf("VKT7")));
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
    add("deflate_bomb.kryp", base64(deflated(Bytes(64u << 20, 0))));
    Bytes magicThenZeros = bytesOf("VKT7");
    magicThenZeros.resize(64u << 20, 0);
    add("deflate_bomb_with_magic.kryp", base64(deflated(magicThenZeros)));
    add("deflate_of_foreign_text.kryp", base64(deflated(bytesOf("just some text, compressed"))));
    const auto payload = decodeBase64(goodFile).value();
    add("truncated_compressed_stream.kryp", base64(truncated(payload, payload.size() / 2)));
    add("flipped_compressed_block_header.kryp", base64(flipped(payload, 0)));

    // Each region of the container, cut short inside it or with one bit changed.
    add("truncated_magic.kryp", encoded(truncated(good, 2)));
    add("truncated_salt.kryp", encoded(truncated(good, 4 + saltLength / 2)));
    add("truncated_verifier.kryp", encoded(truncated(good, 20 + verifierLength / 2)));
    add("truncated_nonce.kryp", encoded(truncated(good, 52 + nonceLength / 2)));
    add("truncated_ciphertext.kryp", encoded(truncated(good, 64 + (ciphertextEnd - 64) / 2)));
    add("truncated_tag.kryp", encoded(truncated(good, good.size() - 1)));
    add("flipped_magic.kryp", encoded(flipped(good, 0)));
    add("flipped_salt.kryp", encoded(flipped(good, 4)));
    add("flipped_verifier.kryp", encoded(flipped(good, 20)));
    add("flipped_nonce.kryp", encoded(flipped(good, 52)));
    add("flipped_ciphertext.kryp", encoded(flipped(good, 64 + 100)));
    add("flipped_tag.kryp", encoded(flipped(good, good.size() - 1)));
    Bytes appended = good;
    appended.push_back(0);
    add("container_with_appended_byte.kryp", encoded(appended));

    // Containers that decrypt, but not to text.
    add("plaintext_not_utf8.kryp", encoded(container("abc\xFF\xFE" "def", password, 0x21)));
    add("plaintext_encoded_surrogate.kryp", encoded(container("half \xED\xA0\x80 pair", password, 0x22)));
    add("plaintext_overlong_nul.kryp", encoded(container("nul \xC0\x80 inside", password, 0x23)));

    // A sound document under another password.
    add("other_password.kryp", encoded(container(documentText(), otherPassword, 0x31)));

    for (const auto& [name, bytes] : files) {
        std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush())
            fail("cannot write " + name);
    }
    std::ofstream(folder + "/password.txt", std::ios::trunc) << password << "\n";
    std::printf("wrote %zu files to %s\n", files.size(), folder.c_str());
    return 0;
}
