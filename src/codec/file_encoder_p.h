#pragma once

#include "codec/codec_error.h"
#include "codec/document_codec.h"
#include "codec/raw_deflate_p.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvantel::codec::detail {

// Turns a container longer than compressionThreshold, fed in pieces, into the bytes of its file
// (raw DEFLATE, then base64), handed to a sink through scratch memory small enough for the cache.
class FileEncoder {
public:
    // A multiple of 3 bytes and of 4 characters.
    static constexpr std::size_t scratchBytes = 3 * 64 * 1024;
    static constexpr std::size_t scratchCharacters = scratchBytes / 3 * 4;

    FileEncoder(std::size_t containerSize, const FileSink& sink);

    // The next piece of the container; last marks its end. Returns the error, if any; feed
    // nothing more after one.
    [[nodiscard]] std::optional<CodecError> feed(std::span<const std::uint8_t> piece, bool last);

private:
    RawDeflater deflater_;
    const FileSink& sink_;
    std::size_t carried_ = 0; // bytes of an incomplete group of three from the previous output
    std::array<std::uint8_t, scratchBytes> compressed_;
    std::array<std::uint8_t, scratchCharacters> text_;
};

} // namespace orvantel::codec::detail
