/*
 * Checks that wipe() zeroes exactly its range, bytes 8 to 55 of 64, leaves both neighbours alone
 * and accepts a null pointer with length zero.
 */
#include "codec/secure_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvantel::codec {
namespace {

TEST(SecureBuffer, WipeZeroesTheWholeRange) {
    std::uint8_t bytes[64];
    std::fill(std::begin(bytes), std::end(bytes), 0xA5);
    wipe(bytes + 8, 48);
    EXPECT_TRUE(std::all_of(bytes + 8, bytes + 56, [](auto b) { return b == 0; }));
    EXPECT_EQ(bytes[7], 0xA5);
    EXPECT_EQ(bytes[56], 0xA5);
    wipe(nullptr, 0);
}

} // namespace
} // namespace orvantel::codec
