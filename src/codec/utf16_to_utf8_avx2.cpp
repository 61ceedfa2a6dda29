// ASCII 32 units at a time, as the SSE2 kernel does 16; other text eight units at a time, each
// eight in a few vector steps unless a surrogate is among them.

#include "codec/avx2_p.h"
#include "codec/utf16_to_utf8_p.h"

#include <bit>

namespace orvantel::codec::detail {

#ifdef ORVANTEL_HAVE_AVX2_KERNELS

namespace {

// For each set of two-byte units among eight (bit i: unit i), which bytes of the units' byte
// pairs make their UTF-8: the first of each pair, and the second too where the unit has two.
struct PairPicks {
    alignas(16) std::uint8_t picks[256][16];
    std::uint8_t sizes[256];
};

constexpr PairPicks makePairPicks() {
    PairPicks table{};
    for (unsigned twoByte = 0; twoByte < 256; ++twoByte) {
        unsigned size = 0;
        for (unsigned i = 0; i < 8; ++i) {
            table.picks[twoByte][size++] = static_cast<std::uint8_t>(2 * i);
            if (twoByte & (1u << i))
                table.picks[twoByte][size++] = static_cast<std::uint8_t>(2 * i + 1);
        }
        for (unsigned rest = size; rest < 16; ++rest)
            table.picks[twoByte][rest] = 0x80; // a zero byte, written past the end and over later
        table.sizes[twoByte] = static_cast<std::uint8_t>(size);
    }
    return table;
}

constexpr PairPicks pairPicks = makePairPicks();

// Eight units, each below U+0800: every unit's byte pair is made (its one byte and any, or its two
// bytes) and the bytes that belong are picked out in one shuffle. Mixed Latin, Greek or Cyrillic
// text changes between one and two bytes from one character to the next, where a branch on each
// would mispredict. Writes sixteen bytes.
__attribute__((target("avx2"))) void encodeOneOrTwoByteUnits(__m128i units, std::uint8_t*& out) noexcept {
    const __m128i twoByte = _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F));
    const __m128i lead = _mm_blendv_epi8(units, _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0)), twoByte);
    const __m128i trail = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
    const auto which = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(twoByte, _mm_setzero_si128()))) & 0xFF;
    const __m128i picks = _mm_load_si128(reinterpret_cast<const __m128i*>(pairPicks.picks[which]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, picks));
    out += pairPicks.sizes[which];
}

// For four units in 32-bit lanes, which of each lane's bytes make their UTF-8; indexed by the
// lanes of two bytes or more (bits 0-3) and of three (bits 4-7).
constexpr PairPicks makeLanePicks() {
    PairPicks table{};
    for (unsigned lengths = 0; lengths < 256; ++lengths) {
        unsigned size = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned length = 1 + ((lengths >> i) & 1) + ((lengths >> (i + 4)) & 1);
            for (unsigned byte = 0; byte < length; ++byte)
                table.picks[lengths][size++] = static_cast<std::uint8_t>(4 * i + byte);
        }
        for (unsigned rest = size; rest < 16; ++rest)
            table.picks[lengths][rest] = 0x80;
        table.sizes[lengths] = static_cast<std::uint8_t>(size);
    }
    return table;
}

constexpr PairPicks lanePicks = makeLanePicks();

// Four units without surrogates, widened to 32-bit lanes: each lane's one, two and three bytes are
// made side by side, the right form picked, and the bytes that belong picked out in one shuffle.
// Writes sixteen bytes.
__attribute__((target("avx2"))) void encodeBasicUnits(__m128i units, std::uint8_t*& out) noexcept {
    const __m128i unit = _mm_cvtepu16_epi32(units);
    const __m128i low6 = _mm_or_si128(_mm_and_si128(unit, _mm_set1_epi32(0x3F)), _mm_set1_epi32(0x80));
    const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(unit, 6), _mm_set1_epi32(0x3F)),
                                      _mm_set1_epi32(0x80));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(unit, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(low6, 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(unit, 12), _mm_set1_epi32(0xE0)),
                                       _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(low6, 16)));
    const __m128i isTwo = _mm_cmpgt_epi32(unit, _mm_set1_epi32(0x7F));
    const __m128i isThree = _mm_cmpgt_epi32(unit, _mm_set1_epi32(0x7FF));
    const __m128i words = _mm_blendv_epi8(_mm_blendv_epi8(unit, two, isTwo), three, isThree);
    const auto lengths = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(isTwo))
                                               | _mm_movemask_ps(_mm_castsi128_ps(isThree)) << 4);
    const __m128i picks = _mm_load_si128(reinterpret_cast<const __m128i*>(lanePicks.picks[lengths]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, picks));
    out += lanePicks.sizes[lengths];
}

} // namespace

__attribute__((target("avx2"))) std::size_t utf16ToUtf8Avx2(const char16_t* text, std::size_t size,
                                                            std::uint8_t* out) noexcept {
    const char16_t* at = text;
    const char16_t* const end = text + size;
    std::uint8_t* const begin = out;
    const __m256i nonAsciiBits = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i zero = _mm256_setzero_si256();
    while (end - at > 48) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
        // The packs work within each 128-bit lane: the 64-bit quarters come out as low 0-7,
        // high 0-7, low 8-15, high 8-15, and are put back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        // Room: every unit left has three bytes, and more than 48 are left.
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
        // A pair may end one unit past the eight. Room: sixteen bytes, as more than sixteen
        // units are left; the reads stay within the text.
        for (const char16_t* const stop = at + 32; at < stop;) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i high5 = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high5, _mm_setzero_si128())) == 0xFFFF) {
                encodeOneOrTwoByteUnits(units, out);
                at += 8;
            } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(high5, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0) {
                encodeBasicUnits(units, out);
                encodeBasicUnits(_mm_srli_si128(units, 8), out);
                at += 8;
            } else {
                for (const char16_t* const groupEnd = at + 8; at < groupEnd;)
                    encodeCharacter(at, end, out);
            }
        }
    }
    return static_cast<std::size_t>(out - begin) + utf16ToUtf8Sse2(at, static_cast<std::size_t>(end - at), out);
}

#else

std::size_t utf16ToUtf8Avx2(const char16_t*, std::size_t, std::uint8_t*) noexcept { return 0; }

#endif

} // namespace orvantel::codec::detail
