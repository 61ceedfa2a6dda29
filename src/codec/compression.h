#pragma once

#include "codec/codec_error.h"
#include "codec/secure_buffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvantel::codec {

// Raw DEFLATE (RFC 1951: no zlib header, no checksum) of a whole buffer.
Result<Bytes> compressPayload(std::span<const std::uint8_t> input);

// The largest output decompressPayload accepts for an input of the given size. A real payload is
// ciphertext, which DEFLATE cannot shrink, so anything that inflates far beyond its input is a
// bomb, not a document.
std::size_t decompressedSizeLimit(std::size_t inputSize);

// Inflates a whole raw DEFLATE buffer. Fails (nullopt) unless the input is one complete valid
// stream with nothing after it and the output stays within decompressedSizeLimit.
std::optional<Bytes> decompressPayload(std::span<const std::uint8_t> input);

} // namespace orvantel::codec
