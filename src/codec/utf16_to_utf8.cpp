#include "codec/utf16_to_utf8.h"
#include "codec/utf16_to_utf8_p.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvantel::codec {

namespace detail {

std::size_t utf16ToUtf8Scalar(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept {
    const char16_t* at = text;
    const char16_t* const end = text + size;
    std::uint8_t* const begin = out;
    while (at != end)
        encodeCharacter(at, end, out);
    return static_cast<std::size_t>(out - begin);
}

#ifdef __SSE2__

namespace {

// Characters from `at` up to the next ASCII unit or the end.
void encodeNonAscii(const char16_t*& at, const char16_t* end, std::uint8_t*& out) noexcept {
    do
        encodeCharacter(at, end, out);
    while (at != end && *at >= 0x80);
}

} // namespace

// Sixteen units are packed into bytes and stored whole; the output then moves on past the ASCII
// ones only, so a non-ASCII character (written over the rest) costs one vector step, not sixteen.
std::size_t utf16ToUtf8Sse2(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept {
    const char16_t* at = text;
    const char16_t* const end = text + size;
    std::uint8_t* const begin = out;
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - at >= 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        // Room: every unit left has three bytes, and sixteen are left.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
        const __m128i asciiLow = _mm_cmpeq_epi16(_mm_and_si128(low, nonAsciiBits), zero);
        const __m128i asciiHigh = _mm_cmpeq_epi16(_mm_and_si128(high, nonAsciiBits), zero);
        const auto ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(asciiLow, asciiHigh)));
        if (ascii == 0xFFFF) {
            at += 16;
            out += 16;
            continue;
        }
        const int leading = std::countr_one(ascii);
        at += leading;
        out += leading;
        encodeNonAscii(at, end, out);
    }
    while (at != end)
        encodeCharacter(at, end, out);
    return static_cast<std::size_t>(out - begin);
}

#else

std::size_t utf16ToUtf8Sse2(const char16_t* text, std::size_t size, std::uint8_t* out) noexcept {
    return utf16ToUtf8Scalar(text, size, out);
}

#endif

} // namespace detail

std::size_t utf16ToUtf8(std::span<const char16_t> text, std::uint8_t* out) noexcept {
    if (detail::haveAvx2())
        return detail::utf16ToUtf8Avx2(text.data(), text.size(), out);
    return detail::utf16ToUtf8Sse2(text.data(), text.size(), out);
}

} // namespace orvantel::codec
