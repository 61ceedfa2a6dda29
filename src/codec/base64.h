#pragma once

#include "codec/secure_buffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvantel::codec {

// Standard base64 (RFC 4648 section 4), padded, no line breaks.
Bytes encodeBase64(std::span<const std::uint8_t> input);

// Accepts only canonical base64: the standard alphabet, length a multiple of four, "=" only as
// the final one or two characters, zero trailing bits. Nothing is skipped.
std::optional<Bytes> decodeBase64(std::string_view text);

} // namespace orvantel::codec
