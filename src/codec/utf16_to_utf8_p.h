#pragma once

#include "codec/avx2_p.h"

#include <cstddef>
#include <cstdint>

namespace orvantel::codec::detail {

// One character from `at` (two units for a surrogate pair) in UTF-8; '?' for a lone surrogate.
inline void encodeCharacter(const char16_t*& at, const char16_t* end, std::uint8_t*& out) noexcept {
    const char16_t unit = *at++;
    if (unit < 0x80) {
        *out++ = static_cast<std::uint8_t>(unit);
    } else if (unit < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        out += 2;
    } else if (unit < 0xD800 || unit > 0xDFFF) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        out += 3;
    } else if (unit <= 0xDBFF && at != end && *at >= 0xDC00 && *at <= 0xDFFF) {
        const char32_t code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*at++) - 0xDC00);
        out[0] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
        out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        out += 4;
    } else {
        *out++ = '?'; // a lone surrogate; the unit after a lone high one is a character of its own
    }
}

// The same bytes as the scalar loop, kept callable so that tests can compare them; the SSE2 one
// is the scalar loop where SSE2 is not built, the AVX2 one may only run where haveAvx2().
std::size_t utf16ToUtf8Scalar(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept;
std::size_t utf16ToUtf8Sse2(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept;
std::size_t utf16ToUtf8Avx2(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept;

} // namespace orvantel::codec::detail
