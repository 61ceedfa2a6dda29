/*
 * Checks the encrypted document format in both directions. Text and password become a binary
 * container, which is compressed if it is long enough and then written as base64; the way back
 * must return the same text or one exact error. The helpers cover the whole path or stop at the
 * container, so that tests can cut, forge or alter its bytes. Other tests cover the quick checks
 * that judge a file from some of its bytes and its total size. Offsets used here follow the
 * container layout: magic 0 to 4, salt to 20, verifier to 52, nonce to 64, then ciphertext and
 * tag.
 */
#include "codec/base64.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace orvantel::codec {
namespace {

using test::bytesOf;
using test::stringOf;

const std::string password = "correct horse battery staple";

// A failed encryption is recorded as a test failure and gives empty bytes, because value() may be
// taken only from a successful result. The calling test carries on with the empty container.
Bytes encrypt(std::string_view text, std::string_view pass = password) {
    auto container = encryptDocument(text, pass);
    EXPECT_TRUE(container.ok());
    return container.ok() ? std::move(container).value() : Bytes{};
}

Bytes fileFor(std::string_view text, std::string_view pass = password) {
    auto file = encodeEncryptedFile(encrypt(text, pass));
    EXPECT_TRUE(file.ok());
    return file.ok() ? std::move(file).value() : Bytes{};
}

// Reverses fileFor. A decoding error is handed on before the password is used, so callers see
// errors from both stages in the same Result.
Result<SecureBytes> open(std::span<const std::uint8_t> file, std::string_view pass = password) {
    auto container = decodeEncryptedFile(file);
    if (!container)
        return container.error();
    return decryptDocument(container.value(), pass);
}

// The expected side is spelled out as literals, so a changed domain, code or wording shows up
// here. The last two errors share an empty domain and code -1; only their descriptions tell them
// apart.
TEST(DocumentCodec, ErrorValuesAreWordForWord) {
    const struct {
        CodecError actual, expected;
    } rows[] = {
        {invalidFileFormatError(), {"Decryption", 1, "Invalid file format"}},
        {incorrectPasswordError(), {"Decryption", 2, "Incorrect password"}},
        {undecodableTextError(), {"Decryption", 3, "Unable to decode decrypted data"}},
        {compressionFailedError(), {"", -1, "Compression failed"}},
        {base64DecodingFailedError(), {"", -1, "Failed to decode base64 content"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected);
}

TEST(DocumentCodec, RoundTripsThroughAllFourOperations) {
    // Lengths 944 and 945 lie on either side of the compression threshold. The accented literal is
    // split after \x9F because the following "e" would otherwise be read as one more hex digit.
    // The last text passes its length of 10 explicitly, since a plain literal would end at the
    // embedded zero.
    const std::string texts[] = {
        "",
        "a",
        "Gr\xC3\xBC\xC3\x9F"
        "e, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x8E\x89\r\n\t",
        std::string(944, 'x'),
        std::string(945, 'x'),
        std::string(300000, 'y'),
        std::string("nul\0inside", 10),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        const auto opened = open(fileFor(text));
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        EXPECT_EQ(stringOf(opened.value()), text);
    }
    // Covers passwords that are empty, blank, not ASCII or very long: none of them may be refused
    // or trimmed.
    const std::string passwords[] = {"", " ", "p\xC3\xA4sswort", std::string(10000, 'k')};
    for (const auto& pass : passwords) {
        SCOPED_TRACE(pass.size());
        const auto opened = open(fileFor("text", pass), pass);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(stringOf(opened.value()), "text");
    }
}

// An empty text still needs 4 bytes of magic, 16 of salt, 32 of verifier, 12 of nonce and 16 of
// tag, 80 in all. Base64 turns 80 bytes into 27 groups of four, which is 108 characters; the last
// group holds two bytes and so ends in exactly one "=".
TEST(DocumentCodec, EmptyDocumentIsTheSmallestContainerIn108Characters) {
    const Bytes container = encrypt("");
    EXPECT_EQ(container.size(), minimumContainerLength);
    const auto file = encodeEncryptedFile(container);
    ASSERT_TRUE(file.ok());
    const std::string text = stringOf(file.value());
    ASSERT_EQ(text.size(), 108u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text[text.size() - 2], '=');
    // Five characters carry 30 of the magic's 32 bits. A sixth would also hold the first four bits
    // of the salt, which changes from run to run.
    EXPECT_EQ(text.substr(0, 5), "VktUN") << "the uncompressed container starts with the magic";
}

TEST(DocumentCodec, CompressesOnlyContainersLongerThan1024Bytes) {
    // A container is 80 bytes longer than its text: 944 gives 1024, which stays as it is, and 945
    // gives 1025, the first length to be compressed.
    const struct {
        std::size_t textLength, containerLength;
        bool compressed;
    } rows[] = {{944, 1024, false}, {945, 1025, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.textLength);
        const Bytes container = encrypt(std::string(row.textLength, 'z'));
        EXPECT_EQ(container.size(), row.containerLength);
        const auto file = encodeEncryptedFile(container);
        ASSERT_TRUE(file.ok());
        // Only the base64 layer is removed here, to see whether the payload is the container
        // itself or its compressed form. decodeEncryptedFile would hide the difference.
        const auto payload = decodeBase64(stringOf(file.value()));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(*payload == container, !row.compressed);
        if (row.compressed) {
            const auto inflated = decompressPayload(*payload);
            ASSERT_TRUE(inflated.has_value());
            EXPECT_EQ(*inflated, container);
        }
        // The decoder is not told which form it gets, and must return the same container for both.
        const auto decoded = decodeEncryptedFile(file.value());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), container);
    }
}

TEST(DocumentCodec, SamePasswordGivesSameVerifierAndFreshEverythingElse) {
    const Bytes a = encrypt("same text");
    const Bytes b = encrypt("same text");
    ASSERT_EQ(a.size(), b.size());
    // Copies the half-open range from "from" up to but not including "to".
    auto range = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
    };
    EXPECT_EQ(range(a, 0, 4), range(b, 0, 4));
    // The verifier has to repeat for the same password even though the salts of the two containers
    // differ.
    EXPECT_EQ(range(a, 20, 52), range(b, 20, 52));
    EXPECT_NE(range(a, 4, 20), range(b, 4, 20)) << "salt";
    EXPECT_NE(range(a, 52, 64), range(b, 52, 64)) << "nonce";
    EXPECT_NE(range(a, 64, a.size()), range(b, 64, b.size())) << "ciphertext and tag";
}

TEST(DocumentCodec, EveryContainerShorterThanTheHeaderIsInvalidFormat) {
    const Bytes container = encrypt("");
    // From size 4 on the prefix holds the complete magic, and the password is right, so only the
    // length is left as a reason to refuse it.
    for (std::size_t size = 0; size < headerLength; ++size) {
        // A copy of exactly this size, so that a read past its end is caught by the sanitizers.
        const Bytes prefix(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(size));
        const auto result = decryptDocument(prefix, password);
        ASSERT_FALSE(result.ok()) << size;
        EXPECT_EQ(result.error(), invalidFileFormatError()) << size;
    }
}

TEST(DocumentCodec, WrongPasswordIsReportedWhateverTheSealedBoxHolds) {
    const Bytes container = encrypt("text");
    // With the right password the box itself is judged. Lengths 0 and 27 cannot hold a 12-byte
    // nonce and a 16-byte tag and give the size error; 500 bytes are long enough but fail
    // authentication. With a wrong password all three must give the same answer.
    const struct {
        const char* name;
        std::size_t sealedBoxLength;
    } rows[] = {{"empty", 0}, {"too_short", 27}, {"garbage", 500}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The genuine header is kept, so magic and verifier still match and only the sealed box is
        // forged.
        Bytes forged(container.begin(), container.begin() + headerLength);
        const Bytes tail = test::pseudoRandomBytes(row.sealedBoxLength, 9);
        forged.insert(forged.end(), tail.begin(), tail.end());
        const auto wrong = decryptDocument(forged, "wrong");
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error(), incorrectPasswordError());
        const auto right = decryptDocument(forged, password);
        ASSERT_FALSE(right.ok());
        EXPECT_EQ(right.error().domain, cryptoErrorDomain);
        EXPECT_EQ(right.error().code,
                  row.sealedBoxLength < minimumSealedBoxLength ? incorrectParameterSize : authenticationFailure);
    }
}

TEST(DocumentCodec, ChecksRunInTheirFixedOrder) {
    // C3 opens a two-byte UTF-8 sequence, but 28 is "(" and cannot continue it. Encryption accepts
    // the bytes, so this container fails at the very last check. The cases below add earlier
    // faults to it, and the error returned shows which check ran first.
    const Bytes badText = encrypt("\xC3\x28 is not UTF-8");

    // Magic first: a wrong magic wins over everything else.
    Bytes wrongMagic = badText;
    wrongMagic[0] = 'W';
    const auto magic = decryptDocument(wrongMagic, "wrong password");
    ASSERT_FALSE(magic.ok());
    EXPECT_EQ(magic.error(), invalidFileFormatError());

    // Then the verifier, before the cipher is reached.
    const auto verifier = decryptDocument(badText, "wrong password");
    ASSERT_FALSE(verifier.ok());
    EXPECT_EQ(verifier.error(), incorrectPasswordError());

    // Then authentication, before the text is looked at.
    Bytes tampered = badText;
    // The last byte belongs to the tag, so one flipped bit is enough to fail authentication while
    // header and length stay valid.
    tampered.back() ^= 1;
    const auto tag = decryptDocument(tampered, password);
    ASSERT_FALSE(tag.ok());
    EXPECT_EQ(tag.error(), cryptoError(authenticationFailure));

    // Unaltered and with the right password, the container passes the three earlier checks and
    // only the text check can fail.
    const auto text = decryptDocument(badText, password);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), undecodableTextError());
}

TEST(DocumentCodec, PasswordIsNotNormalised) {
    const std::string precomposed = "caf\xC3\xA9"; // é as U+00E9
    const std::string decomposed = "cafe\xCC\x81"; // e + U+0301
    const Bytes container = encrypt("text", precomposed);
    // Both spellings look alike on screen but are 5 and 6 bytes long. The password counts as
    // bytes, so one spelling does not open what the other sealed.
    const auto wrong = decryptDocument(container, decomposed);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), incorrectPasswordError());
    EXPECT_TRUE(decryptDocument(container, precomposed).ok());
}

TEST(DocumentCodec, FirstLookRefusesWhatCannotBeADocument) {
    struct Case {
        const char* name;
        std::string start;
        std::uint64_t fileSize;
        bool possible;
    };
    const std::string sound = test::stringOf(encodeEncryptedFile(encryptDocument("text", "pw").value()).value());
    // The file size is passed separately from the bytes, so huge files can be described without
    // making them. Four shifted by 30 is 4294967296, a multiple of four that no longer fits in 32
    // bits. "QQ==" passes as a whole file of 4 bytes but not at the start of a huge one, where
    // padding would stand in the middle. The line break case claims 8 bytes so that the length
    // cannot be what refuses it.
    const Case cases[] = {
        {"a whole sound file", sound, sound.size(), true},
        {"the start of a huge base64 line", "QUJD", std::uint64_t{4} << 30, true},
        {"empty", "", 0, true},
        {"a sparse file", std::string(4096, '\0'), std::uint64_t{4} << 30, false},
        {"a length that is not a multiple of four", "QUJD", (std::uint64_t{4} << 30) + 1, false},
        {"padding before the end", "QQ==", std::uint64_t{4} << 30, false},
        {"padding at the end", "QQ==", 4, true},
        {"a line break", "QUJD\n", 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(couldBeEncryptedFile(test::bytesOf(c.start), c.fileSize), c.possible) << c.name;
    // What the first look lets through, the decoder still refuses with the same error.
    EXPECT_EQ(decodeEncryptedFile(test::bytesOf(std::string(4096, '\0'))).error().description,
              base64DecodingFailedError().description);
}

TEST(DocumentCodec, FirstLookJudgesEveryByteWhereverItIs) {
    // Every byte value at places the look takes sixteen at a time and at places after them: only
    // the alphabet passes, and "=" only among the file's last two bytes.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::uint64_t fileSize = std::uint64_t{1} << 20;
    // The piece has 51 bytes: places 0 to 47 fill three blocks of sixteen, and 48 to 50 are the
    // rest. The list takes both edges of blocks as well as the remainder.
    for (const std::size_t at : {0, 1, 7, 15, 16, 31, 32, 47, 48, 50}) {
        for (int value = 0; value < 256; ++value) {
            std::string piece(51, 'Q');
            piece[at] = char(value);
            // find does not count the string's terminating zero, so byte 0 is correctly expected
            // to fail.
            const bool expected = alphabet.find(char(value)) != std::string::npos;
            EXPECT_EQ(couldBeEncryptedFilePiece(test::bytesOf(piece), 4096, fileSize), expected)
                << "byte " << value << " at " << at;
            // The same piece as the file's last bytes.
            const bool atTheEnd = expected || (value == '=' && at >= piece.size() - 2);
            // In the last piece "=" may stand at 49 or 50; of the places tried only 50 qualifies,
            // so an "=" at 48 must still be refused.
            EXPECT_EQ(couldBeEncryptedFilePiece(test::bytesOf(piece), fileSize - piece.size(), fileSize), atTheEnd)
                << "byte " << value << " at " << at << " of the last piece";
        }
    }
}

TEST(DocumentCodec, SignatureTellsDocumentsFromOtherFiles) {
    struct Case {
        const char* name;
        std::string start; // the first bytes handed over, of a file of fileSize bytes
        std::uint64_t fileSize;
        bool document;
    };
    const std::string small = test::stringOf(encodeEncryptedFile(encryptDocument("text", "pw").value()).value());
    // 20000 characters make a container far above the threshold, so this file takes the compressed
    // form, while the small one stays uncompressed.
    const std::string large = test::stringOf(
        encodeEncryptedFile(encryptDocument(std::string(20000, 'x'), "pw").value()).value());
    const std::string otherBase64 = test::stringOf(encodeBase64(test::bytesOf(std::string(3000, 'q'))));
    // Compressed just as a large document's payload would be, but without a container inside, so
    // the compressed form alone must not count as a signature.
    const Bytes deflated = compressPayload(test::bytesOf(std::string(3000, 'q'))).value();
    const std::string otherDeflated = test::stringOf(encodeBase64(deflated));
    // Several rows hand over fewer bytes than the file size claims, since a caller may have read
    // only the start; twelve characters, or nine payload bytes, must already be enough. The plain
    // text row gives 16 as its size, a multiple of four, so its length alone does not rule it out.
    const Case cases[] = {
        {"a small document, uncompressed", small, small.size(), true},
        {"the start of a large, compressed document", large.substr(0, documentSignatureLength), large.size(), true},
        {"only the first twelve bytes of one", large.substr(0, 12), large.size(), true},
        {"base64 of something else", otherBase64, otherBase64.size(), false},
        {"compressed something else", otherDeflated, otherDeflated.size(), false},
        {"plain text", "just some notes", 16, false},
        {"empty", "", 0, false},
        {"a document with a line break after it", small + "\n", small.size() + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(beginsLikeEncryptedFile(test::bytesOf(c.start), c.fileSize), c.document) << c.name;
}

TEST(DocumentCodec, DecodePassesAnUncompressedContainerThroughUnchanged) {
    const Bytes container = encrypt("short");
    // Base64 is applied directly, without encodeEncryptedFile, so the decoder is given a payload
    // that certainly was not compressed.
    const auto decoded = decodeEncryptedFile(encodeBase64(container));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), container);
}

TEST(DocumentCodec, EncodeCompressesByLengthAloneAtTheThreshold) {
    for (std::size_t size : {compressionThreshold, compressionThreshold + 1}) {
        // These bytes are not a real container, yet both directions must carry them unchanged:
        // encoding and decoding go without a check of the header, which is left to
        // decryptDocument.
        const Bytes container = test::pseudoRandomBytes(size, 5);
        const auto file = encodeEncryptedFile(container);
        ASSERT_TRUE(file.ok());
        // At 1024 bytes the file is exactly the base64 of the input; at 1025 it must differ, even
        // though pseudo-random bytes gain nothing from compression.
        EXPECT_EQ(file.value() == encodeBase64(container), size <= compressionThreshold) << size;
        const auto decoded = decodeEncryptedFile(file.value());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), container);
    }
}

} // namespace
} // namespace orvantel::codec
