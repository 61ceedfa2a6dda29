// The SSE2 kernel's method on 32 units at a time.

#include "codec/avx2_p.h"
#include "codec/utf16_to_utf8_p.h"

#include <bit>

namespace orvantel::codec::detail {

#ifdef ORVANTEL_HAVE_AVX2_KERNELS

__attribute__((target("avx2"))) std::size_t utf16ToUtf8Avx2(const char16_t* text, std::size_t size,
                                                            std::uint8_t* out) noexcept
{
    const char16_t* at = text;
    const char16_t* const end = text + size;
    std::uint8_t* const begin = out;
    const __m256i nonAsciiBits = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i zero = _mm256_setzero_si256();
    while (end - at >= 32) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
        // The packs work within each 128-bit lane: the 64-bit quarters come out as low 0-7,
        // high 0-7, low 8-15, high 8-15, and are put back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        // Room: every unit left has three bytes, and 32 are left.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        const __m256i asciiLow = _mm256_cmpeq_epi16(_mm256_and_si256(low, nonAsciiBits), zero);
        const __m256i asciiHigh = _mm256_cmpeq_epi16(_mm256_and_si256(high, nonAsciiBits), zero);
        const __m256i ascii = _mm256_permute4x64_epi64(_mm256_packs_epi16(asciiLow, asciiHigh), 0xD8);
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(ascii));
        if (mask == 0xFFFFFFFFu) {
            at += 32;
            out += 32;
            continue;
        }
        const int leading = std::countr_one(mask);
        at += leading;
        out += leading;
        encodeNonAscii(at, end, out);
    }
    return static_cast<std::size_t>(out - begin) + utf16ToUtf8Sse2(at, static_cast<std::size_t>(end - at), out);
}

#else

std::size_t utf16ToUtf8Avx2(const char16_t*, std::size_t, std::uint8_t*) noexcept { return 0; }

#endif

} // namespace orvantel::codec::detail
