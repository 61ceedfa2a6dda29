#pragma once

#include "codec/secure_buffer.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orvantel::codec::detail {

// Compresses one buffer as a raw DEFLATE stream, a piece of output at a time; or, built from a
// size, an input that arrives in pieces through supply().
class RawDeflater {
public:
    explicit RawDeflater(std::span<const std::uint8_t> input);
    explicit RawDeflater(std::size_t inputSize);
    ~RawDeflater();
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    bool ok() const { return ready_; }
    // Upper bound of the whole stream's size.
    std::size_t bound();
    // The next piece of a streamed input; last marks the end of it. Call when needsInput().
    // The piece may be reused once needsInput() is true again.
    void supply(std::span<const std::uint8_t> piece, bool last);
    bool needsInput() const { return !complete_ && remaining_ == 0 && stream_.avail_in == 0; }
    // Writes the next part of the stream into out; nullopt on failure. Returns early, with what it
    // wrote, once a streamed input's pieces so far are used up.
    std::optional<std::size_t> deflateInto(std::uint8_t* out, std::size_t room);
    bool finished() const { return finished_; }

private:
    z_stream stream_{}; // zlib's state points back here: never moved
    bool ready_ = false;
    bool finished_ = false;
    bool complete_ = true; // all input is known
    std::size_t inputSize_;
    const std::uint8_t* next_;
    std::size_t remaining_;
};

// Inflates a raw DEFLATE payload fed in pieces into one buffer that grows only as output
// arrives, failing as soon as the output passes decompressedSizeLimit(payloadSize).
class BoundedInflater {
public:
    explicit BoundedInflater(std::size_t payloadSize);
    // Inflates into room instead, which never grows; roomExhausted() then tells an output that
    // did not fit from a payload that does not inflate.
    BoundedInflater(std::size_t payloadSize, std::span<std::uint8_t> room);
    // Inflates through room, handing each filling of it (and the rest at the end) to drain; a
    // false from drain stops the inflation, and feed() then returns false.
    BoundedInflater(std::size_t payloadSize, std::span<std::uint8_t> room,
                    std::function<bool(std::span<const std::uint8_t>)> drain);
    ~BoundedInflater();
    BoundedInflater(const BoundedInflater&) = delete;
    BoundedInflater& operator=(const BoundedInflater&) = delete;

    // Feeds the next piece; last marks the end of the payload. false once the payload is known
    // not to be exactly one complete stream within the limit; feed nothing more then.
    [[nodiscard]] bool feed(std::span<const std::uint8_t> piece, bool last);
    // The output, after feed(..., true) succeeded.
    Bytes take();
    std::size_t produced() const { return produced_; }
    bool roomExhausted() const { return exhausted_; }

private:
    [[nodiscard]] bool grow();

    z_stream stream_{};
    bool ready_ = false;
    bool finished_ = false;
    bool populated_ = false;
    bool exhausted_ = false;
    std::span<std::uint8_t> room_; // empty: output_ grows instead
    std::function<bool(std::span<const std::uint8_t>)> drain_;
    std::size_t drained_ = 0;
    std::size_t limit_;
    std::size_t produced_ = 0;
    Bytes output_;
};

} // namespace orvantel::codec::detail
