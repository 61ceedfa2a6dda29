/*
 * Checks compressPayload and decompressPayload against zlib used directly, so that an error shared
 * by both project functions cannot hide. Streams cross over in both directions: project output is
 * inflated by zlib, and zlib output is inflated by the project. The remaining tests feed damaged,
 * wrapped or oversized streams and expect an empty optional, with decompressedSizeLimit deciding
 * how much output a stream of a given size may produce.
 */
#include "codec/compression.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>

namespace orvantel::codec {
namespace {

// Independent raw DEFLATE through zlib itself, for streams the project's encoder never writes.
Bytes rawDeflate(std::span<const std::uint8_t> input, int level, int windowBits = -15) {
    // Negative window bits make zlib write bare DEFLATE, while 15 adds the zlib header and
    // checksum.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, which lets a single deflate call with Z_FINISH
    // reach Z_STREAM_END.
    Bytes out(deflateBound(&stream, input.size()) + 64);
    // zlib's next_in is declared non-const by default, but deflate only reads through it.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes rawInflate(std::span<const std::uint8_t> input, std::size_t expectedSize) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    // The spare byte keeps the buffer non-empty when nothing is expected, and lets output that is
    // one byte too long show up as a size mismatch.
    Bytes out(expectedSize + 1);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Input left over would mean that bytes follow the end of the DEFLATE stream.
    EXPECT_EQ(stream.avail_in, 0u);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// Repeats a ten-byte cycle, so the result shrinks well and its stream contains back-references.
Bytes compressible(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>("abcabcabd\n"[i % 10]);
    return out;
}

TEST(Compression, WritesRawDeflateThatZlibInflates) {
    // 65535 bytes is the most one stored DEFLATE block can hold, so 65536 forces a second block if
    // the data is stored.
    for (std::size_t size : {0u, 1u, 1025u, 65535u, 65536u, 300000u}) {
        SCOPED_TRACE(size);
        const Bytes input = test::pseudoRandomBytes(size, 7);
        const auto compressed = compressPayload(input);
        ASSERT_TRUE(compressed.ok());
        EXPECT_EQ(rawInflate(compressed.value(), size), input);
        const auto roundTrip = decompressPayload(compressed.value());
        ASSERT_TRUE(roundTrip.has_value());
        EXPECT_EQ(*roundTrip, input);
    }
}

TEST(Compression, InflatesStreamsOfAnotherEncoder) {
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        const Bytes input = compressible(200000);
        const auto out = decompressPayload(rawDeflate(input, level));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, input);
    }
}

TEST(Compression, RejectsWhatIsNotOneCompleteRawStream) {
    const Bytes input = compressible(5000);
    const Bytes stream = rawDeflate(input, 9);
    ASSERT_GT(stream.size(), 10u);

    EXPECT_FALSE(decompressPayload({})) << "empty input";
    for (std::size_t cut = 0; cut < stream.size(); ++cut)
        EXPECT_FALSE(decompressPayload(std::span(stream).first(cut))) << "truncated to " << cut;

    Bytes trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(decompressPayload(trailing)) << "byte after the end of the stream";

    EXPECT_FALSE(decompressPayload(rawDeflate(input, 9, 15))) << "zlib header and checksum";

    // An uncompressed container: "V" declares the reserved block type 3.
    Bytes container = test::pseudoRandomBytes(2000, 3);
    // 'V' is 0x56, binary 01010110. DEFLATE reads from the low bit: 0 for "not the last block",
    // then 11 for type 3.
    container[0] = 'V';
    EXPECT_FALSE(decompressPayload(container)) << "uncompressed container";
}

TEST(Compression, LimitIsFourTimesInputPlusOneMebibyte) {
    EXPECT_EQ(decompressedSizeLimit(0), 1u << 20);
    EXPECT_EQ(decompressedSizeLimit(1000), 4000u + (1u << 20));
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    // With a 64-bit size, plain arithmetic on the maximum would wrap to 1048572, far below the
    // limit for an eighth of it.
    EXPECT_GE(decompressedSizeLimit(huge), decompressedSizeLimit(huge / 8)) << "saturates instead of wrapping";
}

// Finds a run of zeros whose level-9 stream inflates to exactly the limit for its own size.
std::optional<Bytes> zerosInflatingToTheirLimit() {
    // Searches for a fixed point: compress this many zeros, take the limit for the stream's size
    // as the next length, and repeat until both agree. A 1000-byte stream, for instance, would ask
    // for 1052576 zeros. After 25 rounds it steps by one byte instead, in case the jumps keep
    // missing.
    std::size_t length = 1u << 20;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const Bytes zeros(length, 0);
        Bytes stream = rawDeflate(zeros, 9);
        const std::size_t limit = decompressedSizeLimit(stream.size());
        if (limit == length)
            return stream;
        length = attempt < 25 ? limit : length + 1; // the stream grows far slower than its output
    }
    return std::nullopt;
}

TEST(Compression, AcceptsOutputUpToTheLimitAndNotOneByteMore) {
    const auto atLimit = zerosInflatingToTheirLimit();
    ASSERT_TRUE(atLimit.has_value()) << "no stream found that inflates exactly to its limit";
    const auto out = decompressPayload(*atLimit);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), decompressedSizeLimit(atLimit->size()));

    const Bytes overLimit = rawDeflate(Bytes(out->size() + 1, 0), 9);
    // The limit depends on the stream's size, so equal sizes mean an equal limit, and this stream
    // is over it by exactly one byte.
    ASSERT_EQ(overLimit.size(), atLimit->size()) << "one more zero should not lengthen the stream";
    EXPECT_FALSE(decompressPayload(overLimit));
}

TEST(Compression, RejectsADecompressionBomb) {
    const Bytes bomb = rawDeflate(Bytes(64u << 20, 0), 9); // 64 MiB of zeros in about 64 KiB
    // Under 100000 bytes the limit stays below 400000 + 1048576, a small fraction of the 67108864
    // bytes this stream would produce.
    ASSERT_LT(bomb.size(), 100000u);
    EXPECT_FALSE(decompressPayload(bomb));
}

} // namespace
} // namespace orvantel::codec
