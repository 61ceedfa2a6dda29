/*
 * Checks the Base64 encoder and decoder against fixed answers, against OpenSSL and against each
 * other, then checks that the decoder is strict. Valid input goes through encodeBase64 and back
 * through decodeBase64, which returns an empty optional for text it refuses. Refusals are tried by
 * damaging one character of a good text at chosen positions, and by a table of short malformed or
 * non-canonical texts.
 */
#include "codec/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace orvantel::codec {
namespace {

using test::bytesOf;
using test::stringOf;

// Both fields are NUL-terminated, so a plain value with a zero byte inside cannot be listed here.
struct KnownEncoding {
    const char* plain;
    const char* encoded;
};

// RFC 4648 section 10, plus bytes that use "+" and "/".
const KnownEncoding knownEncodings[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xFB\xFF", "+/8="},
    {"\xFF\xFF\xFE", "///+"},
};

TEST(Base64, EncodesAndDecodesKnownAnswers) {
    for (const auto& known : knownEncodings) {
        SCOPED_TRACE(known.encoded);
        EXPECT_EQ(stringOf(encodeBase64(bytesOf(known.plain))), known.encoded);
        const auto decoded = decodeBase64(known.encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(stringOf(*decoded), known.plain);
    }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    // The small sizes cover each remainder modulo 3, and so each padding form. The others sit on
    // and beside powers of two, with one long input at the end.
    for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 255u, 256u, 257u, 100000u}) {
        SCOPED_TRACE(size);
        const Bytes input = test::pseudoRandomBytes(size, static_cast<std::uint32_t>(size));
        const Bytes encoded = encodeBase64(input);
        // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4
        // = 8, and 3 bytes give 4.
        EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4);
        const auto decoded = decodeBase64(stringOf(encoded));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, input);
    }
}

// OpenSSL's encoder is independent of ours; sizes cover the vector kernels' block sizes and
// their scalar tails.
TEST(Base64, AgreesWithOpenSslOnEveryLengthUpTo200) {
    for (std::size_t size = 0; size <= 200; ++size) {
        SCOPED_TRACE(size);
        const Bytes input = test::pseudoRandomBytes(size, static_cast<std::uint32_t>(1000 + size));
        // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 200 input bytes
        // need 268 characters plus one. Its return value leaves the NUL out, so the resize below
        // trims it.
        std::string expected((size + 2) / 3 * 4 + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), input.data(),
                                           static_cast<int>(size));
        expected.resize(static_cast<std::size_t>(length));
        EXPECT_EQ(stringOf(encodeBase64(input)), expected);
        const auto decoded = decodeBase64(expected);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, input);
    }
}

TEST(Base64, RejectsAForeignCharacterAtAnyPosition) {
    // Every position of a text long enough for several vector blocks, with characters that sit
    // just outside each range of the alphabet.
    const std::string good = stringOf(encodeBase64(test::pseudoRandomBytes(150, 11)));
    ASSERT_TRUE(decodeBase64(good).has_value());
    for (char foreign : std::string("@[`{.*:\n\x80\xFF=")) {
        for (std::size_t at = 0; at < good.size(); ++at) {
            // Only the last two positions are skipped, here 198 and 199. An equals sign further
            // forward is never valid.
            if (foreign == '=' && at + 2 >= good.size())
                continue; // may form valid padding there
            std::string bad = good;
            bad[at] = foreign;
            EXPECT_FALSE(decodeBase64(bad).has_value()) << "character " << int(foreign) << " at " << at;
        }
    }
}

TEST(Base64, DecodesAndRejectsAcrossBlockBoundaries) {
    // Long texts are checked a block of 4 KiB at a time before they are decoded: every length
    // around a boundary decodes, and a foreign character on either side of one is found.
    for (const std::size_t characters : {65532u, 65536u, 65540u, 131072u, 200004u}) {
        // Chosen so that the text has exactly the wanted length and ends in one pad: 65532 / 4 * 3
        // - 1 = 49148 bytes, which encode to 65532 characters. The lengths in the list must
        // therefore be multiples of four.
        const auto plain = test::pseudoRandomBytes(characters / 4 * 3 - 1, static_cast<unsigned>(characters));
        const std::string good = stringOf(encodeBase64(plain));
        const auto decoded = decodeBase64(good);
        ASSERT_TRUE(decoded.has_value()) << characters;
        EXPECT_EQ(*decoded, plain) << characters;
        // The last two offsets fall in the final quanta: size - 5 is the last character before the
        // padded quantum, and size - 3 is the second character within it. Fixed offsets beyond a
        // shorter text are skipped.
        for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{65535},
                                     std::size_t{65536}, good.size() - 5, good.size() - 3}) {
            if (at >= good.size())
                continue;
            std::string bad = good;
            bad[at] = '\0';
            EXPECT_FALSE(decodeBase64(bad).has_value()) << characters << " characters, NUL at " << at;
        }
    }
}

struct Rejected {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A std::string rather than a C string, so that the nul_byte row can carry its zero byte by
    // giving the length 4.
    std::string text;
};

class Base64Rejects : public testing::TestWithParam<Rejected> {};

TEST_P(Base64Rejects, NonCanonicalText) { EXPECT_FALSE(decodeBase64(GetParam().text).has_value()); }

// The nonzero_bits rows have valid characters and padding but leave unused bits set. "Zg==" and
// "Zh==" would both yield the byte "f"; the h ends in the bits 0001 where the g ends in 0000, so
// only the first is canonical.
INSTANTIATE_TEST_SUITE_P(
    Strictness, Base64Rejects,
    testing::Values(Rejected{"length_not_multiple_of_four", "Zm9vY"}, Rejected{"missing_padding_two", "Zg"},
                    Rejected{"missing_one_of_two_pads", "Zg="}, Rejected{"missing_padding_one", "Zm8"},
                    Rejected{"trailing_newline", "Zm9v\n"}, Rejected{"trailing_crlf", "Zm9vYmFy\r\n"},
                    Rejected{"leading_space", " Zm9v"}, Rejected{"inner_space", "Zm9v Zm9v"},
                    Rejected{"inner_tab_keeping_length", "Zm\t9"}, Rejected{"pad_in_middle", "Zm=v"},
                    Rejected{"pad_first", "=Zm9"}, Rejected{"padded_quantum_then_more", "Zg==Zm9v"},
                    Rejected{"three_pads", "Z==="}, Rejected{"only_pads", "===="},
                    Rejected{"nonzero_bits_before_two_pads", "Zh=="}, Rejected{"nonzero_bits_before_one_pad", "Zm9="},
                    Rejected{"url_safe_dash", "-_8="}, Rejected{"nul_byte", std::string("Zm9\0", 4)},
                    Rejected{"non_ascii", "Zm\xC3\xA4"}, Rejected{"high_byte", "Zm9\xFF"},
                    Rejected{"bad_char_in_final_quantum", "Zm9vZm.v"}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvantel::codec
