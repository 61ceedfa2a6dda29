#pragma once

#include "codec/avx2_p.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvantel::codec::detail {

constexpr std::size_t base64EncodedLength(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes base64EncodedLength(size) characters; padding only for a final partial group.
void encodeBase64Into(const std::uint8_t* in, std::size_t size, std::uint8_t* out) noexcept;

// Decodes complete quanta with no padding (text.size() a multiple of 4) into text.size() / 4 * 3
// bytes; false at the first character outside the alphabet, "=" included.
bool decodeBase64Quanta(std::string_view text, std::uint8_t* out) noexcept;

// Bytes that text decodes to if it is well formed; only its length and final "=" are looked at.
std::size_t base64DecodedLength(std::string_view text) noexcept;

// Canonical decoding of a whole text (length a multiple of four, "=" only at its end, zero
// trailing bits) into base64DecodedLength(text) bytes.
bool decodeBase64Into(std::string_view text, std::uint8_t* out) noexcept;

// Vector kernels: each handles a prefix of its input and returns how much it consumed (whole
// groups of 3 bytes or 4 characters); the scalar code finishes the rest. They stop before an
// invalid character without reporting it, so the scalar code finds it.
std::size_t encodeBase64Avx2(const std::uint8_t* in, std::size_t size, std::uint8_t* out) noexcept;
std::size_t decodeBase64Avx2(const std::uint8_t* in, std::size_t size, std::uint8_t* out) noexcept;

} // namespace orvantel::codec::detail
