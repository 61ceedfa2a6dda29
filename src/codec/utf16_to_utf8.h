#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvantel::codec {

// The most bytes utf16ToUtf8 writes for `units` UTF-16 units: three each.
constexpr std::size_t utf8Capacity(std::size_t units) noexcept { return 3 * units; }

// Writes the UTF-8 of `text` to `out` and returns how many bytes make it. `out` must have room for
// utf8Capacity(text.size()) bytes, all of which may be written to (so they hold plaintext too).
// A surrogate that is not half of a pair, a high surrogate at the end included, becomes '?': the
// bytes are exactly those of Qt's QString::toUtf8(), so a text cut into pieces that do not end on a
// high surrogate converts piece by piece to the bytes of the whole.
std::size_t utf16ToUtf8(std::span<const char16_t> text, std::uint8_t* out) noexcept;

} // namespace orvantel::codec
