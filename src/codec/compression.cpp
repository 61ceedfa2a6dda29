#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/large_buffer_p.h"
#include "codec/raw_deflate_p.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace orvantel::codec {

namespace {

// Raw DEFLATE: negative window bits mean no zlib header and no checksum.
constexpr int rawDeflateWindowBits = -15;

// Stored blocks: ciphertext does not compress, and level 0 is over an order of magnitude faster
// than any real compression while still writing a valid raw DEFLATE stream.
constexpr int compressionLevel = 0;

constexpr std::size_t maxChunk = UINT_MAX; // z_stream counts in uInt

// Output grows in steps small enough to stay in cache between being zeroed and overwritten.
constexpr std::size_t growthStep = std::size_t{256} << 10;

} // namespace

namespace detail {

RawDeflater::RawDeflater(std::span<const std::uint8_t> input)
    : inputSize_(input.size()), next_(input.data()), remaining_(input.size()) {
    ready_ = deflateInit2(&stream_, compressionLevel, Z_DEFLATED, rawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflater::RawDeflater(std::size_t inputSize)
    : complete_(false), inputSize_(inputSize), next_(nullptr), remaining_(0) {
    ready_ = deflateInit2(&stream_, compressionLevel, Z_DEFLATED, rawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

void RawDeflater::supply(std::span<const std::uint8_t> piece, bool last) {
    next_ = piece.data();
    remaining_ = piece.size();
    complete_ = last;
}

RawDeflater::~RawDeflater() {
    if (ready_)
        deflateEnd(&stream_);
}

std::size_t RawDeflater::bound() {
    return deflateBound(&stream_, static_cast<uLong>(std::min<std::size_t>(inputSize_, ULONG_MAX)));
}

std::optional<std::size_t> RawDeflater::deflateInto(std::uint8_t* out, std::size_t room) {
    if (!ready_ || finished_)
        return std::nullopt;
    std::size_t written = 0;
    while (room != 0 && !finished_) {
        if (stream_.avail_in == 0 && remaining_ != 0) {
            const std::size_t piece = std::min(remaining_, maxChunk);
            stream_.next_in = const_cast<Bytef*>(next_);
            stream_.avail_in = static_cast<uInt>(piece);
            next_ += piece;
            remaining_ -= piece;
        }
        const std::size_t give = std::min(room, maxChunk);
        stream_.next_out = out + written;
        stream_.avail_out = static_cast<uInt>(give);
        const int status = deflate(&stream_, remaining_ == 0 && complete_ ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t produced = give - stream_.avail_out;
        written += produced;
        room -= produced;
        if (status == Z_STREAM_END)
            finished_ = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return std::nullopt;
        else if (produced == 0 && stream_.avail_in == 0 && remaining_ == 0 && stream_.avail_out != 0) {
            if (!complete_)
                break;           // the pieces so far are used up
            return std::nullopt; // no progress possible: should not happen with Z_FINISH
        }
    }
    return written;
}

BoundedInflater::BoundedInflater(std::size_t payloadSize) : limit_(decompressedSizeLimit(payloadSize)) {
    ready_ = inflateInit2(&stream_, rawDeflateWindowBits) == Z_OK;
    // A real container is about as long as its payload; reserve that much (address space only)
    // and touch memory as output actually arrives, never the whole limit up front.
    if (ready_)
        output_.reserve(std::min(limit_ + 1, payloadSize + 4096));
}

BoundedInflater::BoundedInflater(std::size_t payloadSize, std::span<std::uint8_t> room)
    : room_(room), limit_(decompressedSizeLimit(payloadSize)) {
    ready_ = inflateInit2(&stream_, rawDeflateWindowBits) == Z_OK;
}

BoundedInflater::BoundedInflater(std::size_t payloadSize, std::span<std::uint8_t> room,
                                 std::function<bool(std::span<const std::uint8_t>)> drain)
    : BoundedInflater(payloadSize, room) {
    drain_ = std::move(drain);
}

BoundedInflater::~BoundedInflater() {
    if (ready_)
        inflateEnd(&stream_);
}

bool BoundedInflater::grow() {
    // One byte past the limit tells a stream that ends exactly at it from one that goes on.
    if (output_.size() > limit_)
        return false;
    if (!populated_ && output_.size() >= growthStep) {
        // The payload does inflate (an uncompressed container fails at its first byte): have the
        // rest of the reserved room mapped in one go.
        populatePages(output_.data() + output_.size(), output_.capacity() - output_.size());
        populated_ = true;
    }
    std::size_t target = std::min(limit_ + 1, output_.size() + growthStep);
    if (target > output_.capacity()) {
        if (output_.size() < output_.capacity())
            target = output_.capacity(); // use up what is reserved before moving to a larger block
        else
            output_.reserve(std::min(limit_ + 1, std::max(target, output_.capacity() * 2)));
    }
    output_.resize(target);
    return true;
}

bool BoundedInflater::feed(std::span<const std::uint8_t> piece, bool last) {
    if (!ready_)
        return false;
    if (finished_)
        return piece.empty() && last; // anything after the end of the stream: not a payload
    const std::uint8_t* next = piece.data();
    std::size_t remaining = piece.size();
    for (;;) {
        if (stream_.avail_in == 0 && remaining != 0) {
            const std::size_t part = std::min(remaining, maxChunk);
            stream_.next_in = const_cast<Bytef*>(next);
            stream_.avail_in = static_cast<uInt>(part);
            next += part;
            remaining -= part;
        }
        std::span<std::uint8_t> output = room_.empty() ? std::span<std::uint8_t>(output_) : room_;
        if (produced_ == output.size()) {
            if (drain_) {
                if (!drain_(room_.first(produced_)))
                    return false;
                drained_ += produced_;
                produced_ = 0;
                continue;
            }
            if (!room_.empty()) {
                exhausted_ = true;
                return false;
            }
            if (!grow())
                return false;
            output = output_;
        }
        const std::size_t room = std::min(output.size() - produced_, maxChunk);
        stream_.next_out = output.data() + produced_;
        stream_.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream_, Z_NO_FLUSH);
        produced_ += room - stream_.avail_out;
        if (drained_ + produced_ > limit_)
            return false;
        if (status == Z_STREAM_END) {
            finished_ = true;
            if (stream_.avail_in != 0 || remaining != 0 || !last)
                return false;
            if (drain_ && produced_ != 0) {
                if (!drain_(room_.first(produced_)))
                    return false;
                drained_ += produced_;
                produced_ = 0;
            }
            return true;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            return false;
        if (stream_.avail_in == 0 && remaining == 0 && stream_.avail_out != 0) {
            // This piece is used up and inflate wants more input.
            if (last)
                return false; // the payload ended before its stream did
            stream_.next_in = nullptr;
            return true;
        }
    }
}

Bytes BoundedInflater::take() {
    output_.resize(produced_);
    return std::move(output_);
}

} // namespace detail

std::size_t decompressedSizeLimit(std::size_t inputSize) {
    constexpr std::size_t slack = std::size_t{1} << 20; // 1 MiB
    constexpr std::size_t maximum = std::numeric_limits<std::size_t>::max() - 1;
    if (inputSize > (maximum - slack) / 4)
        return maximum;
    return inputSize * 4 + slack;
}

Result<Bytes> compressPayload(std::span<const std::uint8_t> input) {
    detail::RawDeflater deflater(input);
    if (!deflater.ok())
        return compressionFailedError();
    Bytes output(deflater.bound());
    std::size_t produced = 0;
    while (!deflater.finished()) {
        if (produced == output.size())
            output.resize(output.size() + output.size() / 2 + 64);
        const auto written = deflater.deflateInto(output.data() + produced, output.size() - produced);
        if (!written)
            return compressionFailedError();
        produced += *written;
    }
    output.resize(produced);
    return output;
}

std::optional<Bytes> decompressPayload(std::span<const std::uint8_t> input) {
    detail::BoundedInflater inflater(input.size());
    if (!inflater.feed(input, true))
        return std::nullopt;
    return inflater.take();
}

} // namespace orvantel::codec
