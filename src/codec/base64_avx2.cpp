#include "codec/avx2_p.h"
#include "codec/base64_p.h"

namespace orvantel::codec::detail {

#ifdef ORVANTEL_HAVE_AVX2_KERNELS

namespace {

// 6-bit indices to ASCII: one offset per range (A-Z, a-z, 0-9, "+", "/") picked by a shuffle.
__attribute__((target("avx2"))) __m256i indicesToAscii(__m256i indices) {
    // The saturating subtraction makes a table slot: 52..61 give 1..10, 62 gives 11, 63 gives 12.
    // Index 62 thus picks '+' - 62 and becomes '+'.
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51)); // 0 for 0..51, 1..12 above
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    // Indices below 26 also came out as 0, like a-z, so they are moved to slot 13: index 5 then
    // adds 'A' and gives 'F'.
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0, //
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
}

// The comparisons are signed, so bytes from 0x80 up count as negative and fall outside each ASCII
// range.
__attribute__((target("avx2"))) __m256i inRange(__m256i c, char low, char high) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

} // namespace

__attribute__((target("avx2"))) std::size_t encodeBase64Avx2(const std::uint8_t* in, std::size_t size,
                                                             std::uint8_t* out) noexcept {
    // Each lane takes 12 input bytes and gives 16 characters; the second load reads 4 bytes
    // beyond the 24 consumed, hence the margin.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    std::size_t done = 0;
    for (; size - done >= 28; done += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        // Per 32-bit word the bytes are now s1 s0 s2 s1; move each sextet into its own byte.
        v = _mm256_shuffle_epi8(v, spread);
        // As 16-bit numbers the halves are s0s1 and s1s2. Taking the high half of a product shifts
        // right, by 10 and by 6 here, which leaves the first and third sextets in bytes 0 and 2.
        // For "Man", 0x4D61 gives 19 and 0x616E gives 5.
        const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                              _mm256_set1_epi32(0x04000040));
        // The low half of a product shifts left, by 4 and by 8, putting the second and fourth
        // sextets in bytes 1 and 3: 22 and 46 for "Man", so "TWFu" in all.
        const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                              _mm256_set1_epi32(0x01000010));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), indicesToAscii(_mm256_or_si256(ac, bd)));
    }
    return done;
}

__attribute__((target("avx2"))) std::size_t decodeBase64Avx2(const std::uint8_t* in, std::size_t size,
                                                             std::uint8_t* out) noexcept {
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // The shuffle works within 128-bit lanes and leaves a zero word at the end of each; this order
    // moves both to the top.
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t done = 0;
    for (; size - done >= 32; done += 32, out += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i upper = inRange(c, 'A', 'Z');
        const __m256i lower = inRange(c, 'a', 'z');
        const __m256i digit = inRange(c, '0', '9');
        const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                              _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
        // Nothing of this block has been written yet, so done still marks where the scalar code
        // must resume.
        if (_mm256_movemask_epi8(valid) != -1)
            break; // the scalar code reports it
        // The classes are disjoint, so OR-ing the masked offsets leaves exactly one per byte: 'a'
        // gets 26 - 97 and becomes 26.
        __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
        shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
        shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
        shift = _mm256_or_si256(shift, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
        shift = _mm256_or_si256(shift, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
        const __m256i sextets = _mm256_add_epi8(c, shift);
        // Pairs of sextets to 12 bits, pairs of those to 24 bits, then the three bytes of each
        // 32-bit word in order, packed into the low 24 bytes.
        const __m256i twelve = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(twelve, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), pack);
        // Two stores of 16 and 8 bytes write exactly 24; one 32-byte store could run past the end
        // of the output.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return done;
}

#else

std::size_t encodeBase64Avx2(const std::uint8_t*, std::size_t, std::uint8_t*) noexcept { return 0; }
std::size_t decodeBase64Avx2(const std::uint8_t*, std::size_t, std::uint8_t*) noexcept { return 0; }

#endif

} // namespace orvantel::codec::detail
