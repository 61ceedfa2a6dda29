// The streaming encoders and the in-place decryption against the whole-buffer operations they
// stand in for.
#include "codec/background_encryptor.h"
#include "codec/document_codec.h"
#include "codec/document_codec_p.h"
#include "codec/utf8_validation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

namespace orvantel::codec {
namespace {

using test::bytesOf;
using test::stringOf;

const std::string password = "streamed password";
// Fixed salt and nonce make encryption repeatable, so two routes to the same container can be
// compared byte for byte.
const std::array<std::uint8_t, saltLength> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<std::uint8_t, nonceLength> nonce = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12};

// Gives lowercase ASCII, so the length in characters is the length in bytes and the text is valid
// UTF-8. The i / 13 term shifts the pattern every 13 characters: position 13 gives (91 + 1) % 26 =
// 14, "o", where i * 7 alone would give "n".
std::string textOfLength(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

// What the sink was handed, and how.
struct Collected {
    Bytes bytes;
    std::size_t pieces = 0;
    std::size_t largestPiece = 0;
    bool emptyPiece = false;

    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive whatever encoder uses the sink.
    FileSink sink() {
        return [this](std::span<const std::uint8_t> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            ++pieces;
            largestPiece = std::max(largestPiece, piece.size());
            // Stays true once set, so a single empty piece anywhere is still seen at the end.
            emptyPiece |= piece.empty();
            return true;
        };
    }
};

// The reference result of the whole-buffer route. The checks are EXPECT because ASSERT returns
// without a value and does not compile in a function that returns one.
Bytes wholeFile(const std::string& text) {
    auto container = detail::encryptDocumentWith(text, password, salt, nonce);
    EXPECT_TRUE(container.ok());
    auto file = encodeEncryptedFile(container.value());
    EXPECT_TRUE(file.ok());
    return file.value();
}

// Text lengths around the compression threshold (944/945 bytes give 1024/1025-byte containers),
// the cipher's 256 KiB pieces and the encoder's 192 KiB scratch.
class StreamedEncoding : public testing::TestWithParam<std::size_t> {};

TEST_P(StreamedEncoding, GivesTheBytesOfTheWholeBufferEncoders) {
    const std::string text = textOfLength(GetParam());
    const Bytes expected = wholeFile(text);

    // Two streamed routes are compared with the reference: first encoding a finished container,
    // which must match byte for byte, then encrypting and encoding in one go.
    Collected fromContainer;
    auto container = detail::encryptDocumentWith(text, password, salt, nonce);
    ASSERT_TRUE(container.ok());
    EXPECT_EQ(encodeEncryptedFileTo(container.value(), fromContainer.sink()), std::nullopt);
    EXPECT_EQ(fromContainer.bytes, expected);

    // Fed in pieces, zlib may cut its stored blocks elsewhere: the file must hold the same
    // container, within a few bytes of the same length.
    Collected fromText;
    EXPECT_EQ(detail::encryptDocumentToWith(text, password, salt, nonce, fromText.sink()), std::nullopt);
    auto decoded = decodeEncryptedFile(fromText.bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), container.value());
    EXPECT_LE(fromText.bytes.size(), expected.size() + 64);
    // Up to the threshold nothing is compressed, so there are no block boundaries that could
    // differ and the files must be identical.
    if (container.value().size() <= compressionThreshold) {
        EXPECT_EQ(fromText.bytes, expected);
    }

    for (const Collected* collected : {&fromContainer, &fromText}) {
        EXPECT_FALSE(collected->emptyPiece);
        // 192 KiB of input become 256 KiB of base64, since three bytes make four characters. No
        // piece may be larger, which bounds the memory a sink has to deal with.
        EXPECT_LE(collected->largestPiece, std::size_t{256} << 10);
    }
    // Of the lengths below only 3 MiB gets here, with a file of about 4 MiB. The next smaller one,
    // 524295 bytes, stays near 700 KB.
    if (expected.size() > (std::size_t{1} << 20)) {
        EXPECT_GT(fromText.pieces, 1u); // streamed, not handed over whole
    }
}

// With 80 bytes of overhead, 3 * 65536 - 80 gives a container of exactly 192 KiB. With 3 * 65536 -
// 64, header, nonce and ciphertext fill 192 KiB and the 16-byte tag falls just behind it.
INSTANTIATE_TEST_SUITE_P(Lengths, StreamedEncoding,
                         testing::Values(0, 1, 943, 944, 945, 946, 3 * 65536 - 80, 3 * 65536 - 64, (256 << 10) - 1,
                                         256 << 10, (256 << 10) + 1, 2 * (256 << 10) + 7, 3 << 20));

// The text fed a piece at a time, in pieces of every shape, makes the same container.
TEST(DocumentEncryptor, PiecesOfAnyShapeGiveTheSameContainer) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{944}, std::size_t{945}, std::size_t{700001}}) {
        const std::string text = textOfLength(length);
        auto expected = detail::encryptDocumentWith(text, password, salt, nonce);
        ASSERT_TRUE(expected.ok());
        for (const std::size_t pieceLength :
             {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{300000}}) {
            // Leaves out one-byte pieces for the longest text, which would take 700001 calls of
            // write().
            if (length > 100000 && pieceLength < 7)
                continue;
            Collected file;
            // The salt and nonce must be those of the expected container, or the two could never
            // be equal.
            const auto encryptor = detail::ChosenRandomness{salt, nonce}.encryptor(password, file.sink());
            // For the empty text the loop does not run, and finish() alone has to produce the
            // complete container. The last piece may be shorter, as substr() stops at the end.
            for (std::size_t at = 0; at < text.size(); at += pieceLength)
                ASSERT_EQ(encryptor->write(bytesOf(std::string_view(text).substr(at, pieceLength))), std::nullopt);
            ASSERT_EQ(encryptor->finish(), std::nullopt);
            auto container = decodeEncryptedFile(file.bytes);
            ASSERT_TRUE(container.ok());
            // Compares the decoded containers and not the files, because the compressed stream may
            // be cut into blocks differently for each piece length.
            EXPECT_EQ(container.value(), expected.value()) << length << " in pieces of " << pieceLength;
        }
    }
}

TEST(DocumentEncryptor, TheFirstErrorStopsTheFile) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{2} << 20}) {
        const std::string text = textOfLength(length);
        std::size_t calls = 0;
        DocumentEncryptor encryptor(password, [&calls](std::span<const std::uint8_t>) {
            ++calls;
            return false;
        });
        const auto first = encryptor.write(bytesOf(text));
        const auto last = encryptor.finish();
        // The failure may come from write() or, if the bytes were still held back, only from
        // finish(). Whichever reports first must name the sink.
        EXPECT_EQ(first ? *first : *last, sinkFailedError()) << length;
        // finish() must repeat the error even if write() has already returned it, so a caller that
        // looks only at finish() still learns of the failure.
        EXPECT_EQ(last, sinkFailedError()) << length;
        EXPECT_EQ(encryptor.write(bytesOf("more")), sinkFailedError());
        // After its first refusal the sink is not called again, neither by finish() nor by the
        // later write().
        EXPECT_EQ(calls, 1u) << length;
    }
    // A sealed message takes nothing more.
    Collected file;
    DocumentEncryptor encryptor(password, file.sink());
    // Finishing without any write() is allowed and gives the file of an empty text.
    ASSERT_EQ(encryptor.finish(), std::nullopt);
    const std::size_t written = file.bytes.size();
    EXPECT_NE(encryptor.write(bytesOf("late")), std::nullopt);
    EXPECT_NE(encryptor.finish(), std::nullopt);
    // The refused calls must not have appended anything, or the finished file would no longer
    // decode.
    EXPECT_EQ(file.bytes.size(), written);
}

// On its own thread the encryptor writes the very bytes of the whole text encrypted at once, whatever
// the pieces and however many of its buffers they fill (the compressed stream's blocks follow how
// the ciphertext is fed).
TEST(BackgroundEncryptor, WritesWhatTheEncryptorWrites) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{944}, std::size_t{945}, std::size_t{(1 << 20) - 1},
                                     std::size_t{1} << 20, std::size_t{(5 << 20) + 3}}) {
        const std::string text = textOfLength(length);
        Collected expected;
        ASSERT_EQ(detail::encryptDocumentToWith(text, password, salt, nonce, expected.sink()), std::nullopt);
        for (const std::size_t pieceLength : {std::size_t{7}, std::size_t{65536}, std::size_t{3} << 20}) {
            // Leaves out the 7-byte pieces for texts of about 1 MiB and more.
            if (length > 100000 && pieceLength < 7000)
                continue;
            Collected file;
            const auto encryptor = detail::ChosenRandomness{salt, nonce}.backgroundEncryptor(password, file.sink());
            for (std::size_t at = 0; at < text.size(); at += pieceLength)
                ASSERT_EQ(encryptor->write(bytesOf(std::string_view(text).substr(at, pieceLength))), std::nullopt);
            ASSERT_EQ(encryptor->finish(), std::nullopt);
            // Stricter than the test of DocumentEncryptor above: here the files themselves must
            // match, so the background thread has to feed the compressor the same way whatever
            // pieces arrive.
            EXPECT_EQ(file.bytes, expected.bytes) << length << " in pieces of " << pieceLength;
        }
    }
}

// A sink that fails stops the file: nothing more reaches it, and the failure comes back from
// write() once known and from finish() in any case. Dropped unfinished, it stops at once.
TEST(BackgroundEncryptor, TheFirstErrorStopsTheFile) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{9} << 20}) {
        const std::string text = textOfLength(length);
        // Atomic because the sink runs on the encryptor's thread while the counter belongs to the
        // test's thread.
        std::atomic<std::size_t> calls = 0;
        BackgroundEncryptor encryptor(password, [&calls](std::span<const std::uint8_t>) {
            ++calls;
            return false;
        });
        std::optional<CodecError> reported;
        // An error arises on the other thread, so write() may accept several pieces before it
        // returns one. 9 MiB are up to 144 pieces; the loop ends at the first error.
        for (std::size_t at = 0; at < text.size() && !reported; at += 65536)
            reported = encryptor.write(bytesOf(std::string_view(text).substr(at, 65536)));
        EXPECT_EQ(encryptor.finish(), sinkFailedError()) << length;
        // With 10 bytes the only write() may well return before the sink has failed, so an empty
        // value is no fault here.
        if (reported) {
            EXPECT_EQ(*reported, sinkFailedError());
        }
        EXPECT_EQ(encryptor.write(bytesOf("more")), sinkFailedError());
        EXPECT_EQ(calls.load(), 1u) << length;
    }
    // Declared outside the block so that it outlives the encryptor, whose thread writes into it
    // until the destructor has joined.
    Collected file;
    {
        BackgroundEncryptor encryptor(password, file.sink());
        ASSERT_EQ(encryptor.write(bytesOf(textOfLength(3 << 20))), std::nullopt);
    } // dropped without finish(): the thread is joined here
    const std::size_t written = file.bytes.size();
    // The finished file would take about 4 MiB, as base64 makes 3 MiB a third longer.
    EXPECT_LT(written, std::size_t{3} << 20); // never the whole file: no tag was written
}

// Decrypts through the streaming call and joins the pieces. The error is overwritten on each call,
// so one variable serves several calls. The text may be incomplete when an error is set. The
// caller must start largest at zero, since it is only ever raised.
Bytes streamedText(const Bytes& file, const std::string& key, std::optional<CodecError>& error,
                   std::size_t* largest = nullptr) {
    Bytes text;
    std::size_t lastConsumed = 0;
    error = decryptEncryptedFileTo(
        file, key,
        [&](std::span<const std::uint8_t> piece) {
            text.insert(text.end(), piece.begin(), piece.end());
            if (largest)
                *largest = std::max(*largest, piece.size());
            return true;
        },
        [&](std::size_t consumed) {
            // Progress may stand still but must not go back, and on success it has to end at the
            // full file size.
            EXPECT_GE(consumed, lastConsumed);
            lastConsumed = consumed;
        });
    if (!error) {
        EXPECT_EQ(lastConsumed, file.size());
    }
    return text;
}

// Streamed decryption of files of many lengths gives the text in pieces; damage anywhere is found.
TEST(StreamedDecryption, GivesTheTextOfTheWholeBufferDecryption) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{944}, std::size_t{945},
                                     std::size_t{(256 << 10) + 3}, std::size_t{3} << 20}) {
        // Each length goes through four rounds: the intact file, a wrong password, a damaged
        // character near the end, and an invalid character in the middle.
        const std::string text = textOfLength(length);
        Collected file;
        ASSERT_EQ(encryptDocumentTo(text, password, file.sink()), std::nullopt);
        std::optional<CodecError> error;
        std::size_t largest = 0;
        const Bytes opened = streamedText(file.bytes, password, error, &largest);
        ASSERT_EQ(error, std::nullopt) << length;
        EXPECT_EQ(stringOf(opened), text) << length;
        EXPECT_LE(largest, std::size_t{256} << 10);

        streamedText(file.bytes, "wrong", error);
        EXPECT_EQ(error, incorrectPasswordError()) << length;

        // A changed character of the last base64 quantum before the tag's: the ciphertext or the
        // tag no longer matches, or the compressed stream no longer decodes.
        Bytes damaged = file.bytes;
        // Picks a letter that differs from the present one, so the file is changed whatever stood
        // there. Both letters are valid base64.
        damaged[damaged.size() - 30] = damaged[damaged.size() - 30] == 'A' ? 'B' : 'A';
        streamedText(damaged, password, error);
        ASSERT_NE(error, std::nullopt) << length;
        auto whole = decodeEncryptedFile(damaged);
        // Which error is right depends on where the damage lands, so the whole-buffer route
        // supplies the expected one.
        const auto expected = whole.ok() ? decryptDocument(whole.value(), password).error() : whole.error();
        EXPECT_EQ(*error, expected) << length;

        // An invalid character anywhere outranks the password.
        damaged = file.bytes;
        // Dividing and multiplying by 4 rounds down to the start of a base64 quantum: a file of
        // 108 characters gives 54 and then 52. "*" is not in the alphabet.
        damaged[damaged.size() / 2 / 4 * 4] = '*';
        // The wrong password shows in the header, yet the bad character half way through must win.
        // The password error therefore cannot be reported until the rest of the file has been
        // looked at.
        streamedText(damaged, "wrong", error);
        EXPECT_EQ(error, base64DecodingFailedError()) << length;
    }
}

TEST(StreamedDecryption, InvalidUtf8IsFoundAfterTheTag) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{1} << 20}) {
        std::string text = textOfLength(length);
        // The encryption takes the text as it is, so the container is sound and its tag matches.
        // Only the check of the decrypted text can fail.
        text[length / 2] = '\xC3'; // a lead byte followed by ASCII
        auto container = encryptDocument(text, password);
        ASSERT_TRUE(container.ok());
        auto file = encodeEncryptedFile(container.value());
        ASSERT_TRUE(file.ok());
        std::optional<CodecError> error;
        streamedText(file.value(), password, error);
        EXPECT_EQ(error, undecodableTextError()) << length;
    }
}

// Pieces cut anywhere, even inside a character, get the whole-buffer verdict.
TEST(Utf8Stream, AgreesWithTheWholeBufferCheckWhereverThePiecesEnd) {
    // Besides valid text the samples hold characters cut short, a lead byte without its
    // continuation, a lone continuation byte, the surrogate U+D800 (ED A0 80), a value above
    // U+10FFFF (F4 90 80 80) and overlong forms. "a\x80" and "b" are separate literals because the
    // escape would otherwise take the "b" as another hex digit.
    const std::string samples[] = {"ascii only",
                                   "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80!",
                                   "\xC3",
                                   "\xC3(",
                                   "\xE6\x97",
                                   "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80",
                                   "a\x80"
                                   "b",
                                   "\xF0\x9F\x98",
                                   "\xC0\xAF",
                                   "\xE0\x80\xAF x",
                                   "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"};
    for (const std::string& sample : samples) {
        const bool whole = isValidUtf8(bytesOf(sample));
        // Tries every pair of cuts, empty pieces included: a sample of 10 bytes is fed in 66 ways.
        // The stream has to carry a half-read character from one piece to the next.
        for (std::size_t first = 0; first <= sample.size(); ++first)
            for (std::size_t second = first; second <= sample.size(); ++second) {
                Utf8Stream stream;
                const Bytes bytes = bytesOf(sample);
                const std::span<const std::uint8_t> all(bytes);
                stream.feed(all.first(first));
                stream.feed(all.subspan(first, second - first));
                stream.feed(all.subspan(second));
                // A character still open at the end counts as invalid, which only finish() can
                // tell.
                EXPECT_EQ(stream.finish(), whole) << sample << " cut at " << first << ", " << second;
            }
    }
}

// This route picks its own salt and nonce, so there are no expected bytes to compare with; opening
// the file again is the check.
TEST(StreamedEncoding, FreshSaltAndNonceStillOpen) {
    const std::string text = textOfLength(100000);
    Collected file;
    ASSERT_EQ(encryptDocumentTo(text, password, file.sink()), std::nullopt);
    auto container = decodeEncryptedFile(file.bytes);
    ASSERT_TRUE(container.ok());
    auto opened = decryptDocument(container.value(), password);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(stringOf(opened.value()), text);
}

TEST(StreamedEncoding, SinkThatFailsStopsTheEncoding) {
    for (const std::size_t length : {std::size_t{10}, std::size_t{2} << 20}) {
        const std::string text = textOfLength(length);
        std::size_t calls = 0;
        const FileSink failing = [&calls](std::span<const std::uint8_t>) {
            ++calls;
            return false;
        };
        EXPECT_EQ(detail::encryptDocumentToWith(text, password, salt, nonce, failing), sinkFailedError()) << length;
        EXPECT_EQ(calls, 1u) << length;

        // The counter is shared by both routes, so it goes back to zero before the finished
        // container is encoded.
        calls = 0;
        auto container = detail::encryptDocumentWith(text, password, salt, nonce);
        ASSERT_TRUE(container.ok());
        EXPECT_EQ(encodeEncryptedFileTo(container.value(), failing), sinkFailedError()) << length;
        EXPECT_EQ(calls, 1u) << length;
    }
    // Pins domain, code and description, since the comparisons above would also hold if the error
    // itself changed.
    EXPECT_EQ(sinkFailedError(), (CodecError{"", -1, "Writing the encoded file failed"}));
}

// Uses the fixed salt and nonce, so repeated calls with the same text give equal containers.
Bytes containerFor(const std::string& text) {
    auto container = detail::encryptDocumentWith(text, password, salt, nonce);
    EXPECT_TRUE(container.ok());
    return container.value();
}

// True for an empty range as well, so it says something only where the range has bytes; the
// callers below pass texts that are not empty.
bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(DecryptInPlace, GivesTheTextInsideTheContainer) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{945}, std::size_t{600000}}) {
        const std::string text = textOfLength(length);
        Bytes container = containerFor(text);
        auto opened = decryptDocumentInPlace(container, password);
        ASSERT_TRUE(opened.ok()) << length;
        EXPECT_EQ(stringOf(opened.value()), text);
        // The text takes the place of the ciphertext, 52 + 12 = 64 bytes into the container. The
        // result points into that buffer, which must therefore outlive it.
        EXPECT_EQ(opened.value().data(), container.data() + headerLength + nonceLength);
    }
}

TEST(DecryptInPlace, FailsAsDecryptDocumentDoesAndLeavesNoPlaintext) {
    const std::string text = textOfLength(300000);
    // Each row damages a fresh container in its own way and names the password to try. The
    // expected error is not listed, because decryptDocument() supplies it.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string password;
    } rows[] = {
        {"wrong password", [](Bytes&) {}, "not the password"},
        {"flipped tag", [](Bytes& c) { c.back() ^= 1; }, password},
        {"flipped ciphertext", [](Bytes& c) { c[headerLength + nonceLength + 5] ^= 0x80; }, password},
        {"no magic", [](Bytes& c) { c[0] = 'X'; }, password},
        {"only the header", [](Bytes& c) { c.resize(headerLength + 10); }, password},
    };
    for (const auto& row : rows) {
        Bytes whole = containerFor(text);
        row.damage(whole);
        // Copied after the damage, so both routes get the same input and the original remains for
        // the comparison below.
        Bytes inPlace = whole;
        const auto expected = decryptDocument(whole, row.password);
        const auto actual = decryptDocumentInPlace(inPlace, row.password);
        ASSERT_FALSE(expected.ok()) << row.name;
        ASSERT_FALSE(actual.ok()) << row.name;
        EXPECT_EQ(actual.error(), expected.error()) << row.name;
        if (actual.error() == cryptoError(authenticationFailure)) { // decrypted, then rejected: wiped
            // Covers just the bytes where the text would have been: header and nonce lie before
            // it, the tag behind it.
            EXPECT_TRUE(allZero(std::span(inPlace).subspan(headerLength + nonceLength, text.size()))) << row.name;
        } else {
            EXPECT_EQ(inPlace, whole) << row.name; // rejected before decrypting: untouched
        }
    }
}

TEST(DecryptInPlace, TextThatIsNotUtf8IsWiped) {
    // C3 announces a two-byte character, but 28 is "(" and no continuation byte. The text around
    // it is valid, so a wipe that covered only the bad spot would be noticed.
    const std::string notUtf8 = "valid start \xC3\x28 then more";
    Bytes container = containerFor(notUtf8);
    const auto opened = decryptDocumentInPlace(container, password);
    ASSERT_FALSE(opened.ok());
    // The tag matched, so the plaintext was already in the buffer when the check failed and had to
    // be removed again.
    EXPECT_EQ(opened.error(), undecodableTextError());
    EXPECT_TRUE(allZero(std::span(container).subspan(headerLength + nonceLength, notUtf8.size())));
}

} // namespace
} // namespace orvantel::codec

namespace orvantel::codec {
namespace {

// Every fixture file, decoded into a room of the size of its container, gives what
// decodeEncryptedFile gives, or nothing (the caller then falls back to decodeEncryptedFile).
TEST(DecodeIntoRoom, AgreesWithDecodeEncryptedFileOnEveryFixture) {
    int fixtures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::testDataDir())) {
        if (entry.path().extension() != ".kryp")
            continue;
        ++fixtures;
        const std::string name = entry.path().filename().string();
        const Bytes file = test::readFile(entry.path());
        const auto expected = decodeEncryptedFile(file);
        // The room has exactly the size a good container needs. A file that must fail has no such
        // size and gets 1 MiB. The 0xAA filling keeps untouched bytes from passing for decoded
        // zeros.
        Bytes room(expected.ok() ? expected.value().size() : std::size_t{1} << 20, 0xAA);
        using Outcome = DecodeIntoResult::Outcome;
        const auto actual = decodeEncryptedFileInto(file, room);
        const bool good = name.rfind("good_", 0) == 0;
        // Declining is allowed for other files, but a good one must fit into a room of exactly its
        // size.
        if (good) {
            ASSERT_NE(actual.outcome, Outcome::doesNotFit) << name;
        }
        if (actual.outcome == Outcome::doesNotFit)
            continue;
        ASSERT_EQ(actual.outcome == Outcome::decoded, expected.ok()) << name;
        if (expected.ok()) {
            // The container must start at the beginning of the room, with no copy elsewhere and no
            // gap before it.
            EXPECT_EQ(actual.container.data(), room.data()) << name;
            EXPECT_EQ(Bytes(actual.container.begin(), actual.container.end()), expected.value()) << name;
        } else {
            EXPECT_EQ(actual.error, expected.error()) << name;
        }
        // Takes one byte from the room and decodes again: the function must report that the
        // container does not fit, not write past the end or return a shortened one.
        if (good && !room.empty()) {
            room.pop_back();
            EXPECT_EQ(decodeEncryptedFileInto(file, room).outcome, Outcome::doesNotFit) << name << ": one byte short";
        }
    }
    // Guards against a wrong or empty data directory, where the loop would check nothing and the
    // test would still pass.
    EXPECT_GT(fixtures, 10);
}

} // namespace
} // namespace orvantel::codec
