#include "codec/utf8_validation.h"
#include "codec/utf8_validation_p.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvantel::codec {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Skips the ASCII bytes at p, eight at a time: documents are mostly ASCII, with multi-byte
// characters scattered through them.
const std::uint8_t* skipAscii(const std::uint8_t* p, const std::uint8_t* end) {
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

bool isValidUtf8Scalar(const std::uint8_t* data, std::size_t size) noexcept {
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

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept {
    if (detail::haveAvx2())
        return detail::isValidUtf8Avx2(bytes.data(), bytes.size());
    return detail::isValidUtf8Scalar(bytes.data(), bytes.size());
}

namespace {

// How many bytes the character that starts with `lead` has; 0 for a byte no character starts with.
std::size_t sequenceLength(std::uint8_t lead) noexcept {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

bool Utf8Stream::feed(std::span<const std::uint8_t> bytes) noexcept {
    if (!valid_)
        return false;
    std::size_t at = 0;
    if (carried_ != 0) {
        // The character cut at the previous piece's end: completed from this one, checked alone.
        const std::size_t length = sequenceLength(carry_[0]);
        while (carried_ < length && at < bytes.size())
            carry_[carried_++] = bytes[at++];
        if (carried_ < length)
            return true;
        if (!isValidUtf8(std::span<const std::uint8_t>(carry_, carried_)))
            return valid_ = false;
        carried_ = 0;
    }
    const std::span<const std::uint8_t> rest = bytes.subspan(at);
    // A character that starts in the last three bytes and does not end with them waits for more.
    std::size_t keep = 0;
    for (std::size_t back = 1; back <= 3 && back <= rest.size(); ++back) {
        const std::uint8_t byte = rest[rest.size() - back];
        if ((byte & 0xC0) != 0x80) {
            if (sequenceLength(byte) > back)
                keep = back;
            break;
        }
    }
    if (!isValidUtf8(rest.first(rest.size() - keep)))
        return valid_ = false;
    std::copy(rest.end() - static_cast<std::ptrdiff_t>(keep), rest.end(), carry_);
    carried_ = keep;
    return true;
}

} // namespace orvantel::codec
