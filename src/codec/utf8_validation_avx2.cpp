// Vector UTF-8 validation after Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction
// Per Byte" (2021): every byte is classified by three table lookups on its own and its
// predecessor's nibbles, which flag each kind of error in its own bit.

#include "codec/avx2_p.h"
#include "codec/utf8_validation_p.h"

#include <cstring>

namespace orvantel::codec::detail {

#ifdef ORVANTEL_HAVE_AVX2_KERNELS

namespace {

// Error classes, one bit each; a pair of bytes is wrong when all three lookups share a bit.
constexpr char tooShort = 1 << 0;     // lead byte not followed by a continuation
constexpr char tooLong = 1 << 1;      // continuation after ASCII
constexpr char overlong3 = 1 << 2;    // E0 80..9F
constexpr char tooLarge = 1 << 3;     // F4 90..BF, F5..FF
constexpr char surrogate = 1 << 4;    // ED A0..BF
constexpr char overlong2 = 1 << 5;    // C0, C1
constexpr char tooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr char overlong4 = 1 << 6;    // F0 80..8F
constexpr char twoContinuations = static_cast<char>(1 << 7);
constexpr char carry = tooShort | tooLong | twoContinuations;

__attribute__((target("avx2"))) __m256i lookup16(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                                                 char a8, char a9, char a10, char a11, char a12, char a13, char a14,
                                                 char a15) {
    return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, //
                            a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

struct Tables {
    __m256i firstHigh, firstLow, secondHigh;
};

__attribute__((target("avx2"))) Tables makeTables() {
    Tables t;
    t.firstHigh = lookup16(
        // 0xxx: ASCII first
        tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
        // 10xx: continuation first
        twoContinuations, twoContinuations, twoContinuations, twoContinuations,
        // 1100, 1101: two-byte lead
        tooShort | overlong2, tooShort,
        // 1110: three-byte lead
        tooShort | overlong3 | surrogate,
        // 1111: four-byte lead (or worse)
        tooShort | tooLarge | tooLarge1000 | overlong4);
    t.firstLow = lookup16(carry | overlong3 | overlong2 | overlong4, // ____0000
                          carry | overlong2,                         // ____0001
                          carry, carry,                              // ____001_
                          carry | tooLarge,                          // ____0100
                          carry | tooLarge | tooLarge1000,           // ____0101
                          carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                          carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                          carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                          carry | tooLarge | tooLarge1000,
                          carry | tooLarge | tooLarge1000 | surrogate, // ____1101
                          carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000);
    t.secondHigh = lookup16(
        // 0xxx: ASCII second
        tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
        // 1000
        static_cast<char>(tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4),
        // 1001
        static_cast<char>(tooLong | overlong2 | twoContinuations | overlong3 | tooLarge),
        // 101x
        static_cast<char>(tooLong | overlong2 | twoContinuations | surrogate | tooLarge),
        static_cast<char>(tooLong | overlong2 | twoContinuations | surrogate | tooLarge),
        // 11xx: lead second
        tooShort, tooShort, tooShort, tooShort);
    return t;
}

// The block shifted right by n bytes, with the end of the previous block shifted in.
template <int N>
__attribute__((target("avx2"))) __m256i previous(__m256i input, __m256i prior) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prior, input, 0x21), 16 - N);
}

struct State {
    __m256i error;
    __m256i priorInput;
    __m256i priorIncomplete;
};

__attribute__((target("avx2"))) void checkBlock(State& s, const Tables& t, __m256i input) {
    if (_mm256_movemask_epi8(input) == 0) {
        // All ASCII: fine unless the previous block ended inside a sequence.
        s.error = _mm256_or_si256(s.error, s.priorIncomplete);
        s.priorIncomplete = _mm256_setzero_si256();
        s.priorInput = input;
        return;
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i prev1 = previous<1>(input, s.priorInput);
    const __m256i firstHigh = _mm256_shuffle_epi8(t.firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i firstLow = _mm256_shuffle_epi8(t.firstLow, _mm256_and_si256(prev1, nibble));
    const __m256i secondHigh = _mm256_shuffle_epi8(t.secondHigh, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);

    // Third and fourth bytes of three- and four-byte sequences must be continuations: exactly
    // where the pair check flagged two continuations in a row.
    const __m256i prev2 = previous<2>(input, s.priorInput);
    const __m256i prev3 = previous<3>(input, s.priorInput);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i mustContinue = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                  _mm256_set1_epi8(static_cast<char>(0x80)));
    s.error = _mm256_or_si256(s.error, _mm256_xor_si256(mustContinue, special));

    // A lead byte among the last three that needs more bytes than remain in the block.
    const __m256i maxTail = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                             static_cast<char>(0xC0 - 1));
    s.priorIncomplete = _mm256_subs_epu8(input, maxTail);
    s.priorInput = input;
}

} // namespace

__attribute__((target("avx2"))) bool isValidUtf8Avx2(const std::uint8_t* data, std::size_t size) noexcept {
    const Tables tables = makeTables();
    State state{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t at = 0;
    for (; size - at >= 32; at += 32)
        checkBlock(state, tables, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
    if (at < size) {
        // Zero padding is ASCII, so a sequence cut off by the end shows up as too short.
        alignas(32) std::uint8_t tail[32] = {};
        std::memcpy(tail, data + at, size - at);
        checkBlock(state, tables, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
    }
    const __m256i error = _mm256_or_si256(state.error, state.priorIncomplete);
    return _mm256_testz_si256(error, error) != 0;
}

#else

bool isValidUtf8Avx2(const std::uint8_t*, std::size_t) noexcept { return false; }

#endif

} // namespace orvantel::codec::detail
