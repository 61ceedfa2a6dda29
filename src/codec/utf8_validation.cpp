#include "codec/utf8_validation.h"
#include "codec/utf8_validation_p.h"

#include <bit>
#include <cstring>

namespace orvantel::codec {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Skips the ASCII bytes at p, eight at a time: documents are mostly ASCII, with multi-byte
// characters scattered through them.
const std::uint8_t* skipAscii(const std::uint8_t* p, const std::uint8_t* end)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t nonAscii = word & highBits;
        if (nonAscii != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(nonAscii) / 8;
            else
                return p + std::countl_zero(nonAscii) / 8;
        }
        p += 8;
    }
    while (p != end && *p < 0x80)
        ++p;
    return p;
}

} // namespace

namespace detail {

bool isValidUtf8Scalar(const std::uint8_t* data, std::size_t size) noexcept
{
    const std::uint8_t* p = data;
    const std::uint8_t* const end = p + size;
    for (;;) {
        p = skipAscii(p, end);
        if (p == end)
            return true;
        const std::uint8_t lead = *p;
        std::size_t length;
        std::uint8_t secondMin = 0x80, secondMax = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                secondMin = 0xA0; // overlong
            else if (lead == 0xED)
                secondMax = 0x9F; // UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                secondMin = 0x90; // overlong
            else if (lead == 0xF4)
                secondMax = 0x8F; // above U+10FFFF
        } else {
            return false; // continuation byte without lead, overlong C0/C1, or F5..FF
        }
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        if (p[1] < secondMin || p[1] > secondMax)
            return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (!isContinuation(p[i]))
                return false;
        }
        p += length;
    }
}

} // namespace detail

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept
{
    if (detail::haveAvx2())
        return detail::isValidUtf8Avx2(bytes.data(), bytes.size());
    return detail::isValidUtf8Scalar(bytes.data(), bytes.size());
}

} // namespace orvantel::codec
