/*
 * Tests UTF-8 validation in two ways. A table of hand-written sequences fixes the expected
 * verdicts for the general entry point and the scalar validator. A brute-force comparison then
 * uses the scalar validator as the reference for the AVX2 one, so its result means little if the
 * table test fails.
 */
#include "codec/utf8_validation.h"
#include "codec/utf8_validation_p.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvantel::codec {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// A std::string built from a bare literal stops at the first NUL, so the "nul" row passes its
// length; a new row containing 0x00 must do the same.
const Utf8Case cases[] = {
    {"empty", "", true},
    {"ascii", "plain text\n", true},
    {"two_byte", "\xC3\xA4", true},
    {"three_byte", "\xE2\x82\xAC", true},
    {"four_byte", "\xF0\x9F\x8E\x89", true},
    {"last_before_surrogates", "\xED\x9F\xBF", true},
    {"first_after_surrogates", "\xEE\x80\x80", true},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", true},
    {"nul", std::string("\0", 1), true},
    {"lone_continuation", "\x80", false},
    {"overlong_two_byte", "\xC0\xAF", false},
    {"overlong_c1", "\xC1\xBF", false},
    {"overlong_three_byte", "\xE0\x9F\xBF", false},
    {"overlong_four_byte", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above_highest_code_point", "\xF4\x90\x80\x80", false},
    {"f5_lead", "\xF5\x80\x80\x80", false},
    {"ff_byte", "\xFF", false},
    {"truncated_two_byte", "\xC3", false},
    {"truncated_four_byte", "\xF0\x9F\x8E", false},
    {"bad_second_continuation", "\xE2\x82\x41", false},
    {"bad_third_continuation", "\xF0\x9F\x8E\x41", false},
};

TEST(Utf8Validation, AcceptsExactlyWellFormedUtf8) {
    // Each case alone and after ASCII runs that put it across the 8-byte steps of the scalar
    // code and the 32-byte blocks of the vector code, checked through both.
    for (const auto& c : cases) {
        // After 29 bytes a four-byte sequence fills offsets 29 to 32 and so straddles the first
        // 32-byte block. The suffix of prefix % 3 letters makes truncated sequences meet both the
        // end of input (prefix 30) and a following ASCII byte (prefix 31); neither changes the
        // expected verdict.
        for (std::size_t prefix : {0u, 7u, 8u, 9u, 29u, 30u, 31u, 32u, 33u, 70u}) {
            const std::string text = std::string(prefix, 'a') + c.bytes + std::string(prefix % 3, 'b');
            const Bytes bytes = test::bytesOf(text);
            EXPECT_EQ(isValidUtf8(bytes), c.valid) << c.name << " after " << prefix;
            EXPECT_EQ(detail::isValidUtf8Scalar(bytes.data(), bytes.size()), c.valid) << c.name << " after " << prefix;
        }
    }
}

// The vector validator must agree with the scalar one on every short sequence of interesting
// bytes, placed across a block boundary and cut off at the end.
TEST(Utf8Validation, VectorAndScalarAgree) {
    // Executing AVX2 instructions on a processor without them would crash the test program.
    if (!detail::haveAvx2())
        GTEST_SKIP() << "no AVX2 on this machine";
    // Mostly the edges of the ranges UTF-8 distinguishes, such as 0x9F and 0xA0, where the second
    // byte allowed after 0xE0 or 0xED changes. The 23 values give 279,841 four-byte combinations.
    const std::uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                        0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::uint8_t buffer[72];
    long mismatches = 0;
    auto check = [&](std::size_t size) {
        // Every disagreement is counted, but only the first five are printed.
        if (detail::isValidUtf8Scalar(buffer, size) != detail::isValidUtf8Avx2(buffer, size) && ++mismatches <= 5)
            ADD_FAILURE() << "disagree on " << test::toHex(std::span(buffer, size));
    };
    for (auto a : interesting)
        for (auto b : interesting)
            for (auto c : interesting)
                for (auto d : interesting)
                    for (std::size_t at : {29u, 30u, 31u}) {
                        // Clears the bytes left by the previous position, which would otherwise
                        // stay in front of the new sequence.
                        std::fill(std::begin(buffer), std::end(buffer), 'a');
                        buffer[at] = a;
                        buffer[at + 1] = b;
                        buffer[at + 2] = c;
                        buffer[at + 3] = d;
                        // Leaves out d, so a four-byte sequence is cut short; with at = 29 the
                        // input is exactly one block of 32 bytes.
                        check(at + 3);
                        check(at + 4);
                        check(sizeof buffer);
                    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace orvantel::codec
