#include "codec/base64.h"
#include "codec/base64_p.h"

#include <algorithm>
#include <array>

namespace orvantel::codec {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: halves the table lookups of the scalar encoder.
constexpr auto pairTable = [] {
    std::array<std::array<std::uint8_t, 2>, 4096> table{};
    for (unsigned i = 0; i < 4096; ++i)
        table[i] = {static_cast<std::uint8_t>(alphabet[i >> 6]), static_cast<std::uint8_t>(alphabet[i & 63])};
    return table;
}();

constexpr std::uint32_t invalid = 0x01000000;

// One table per position in a quantum, each holding the sextet already shifted into place, so a
// quantum decodes with four lookups and an OR; any invalid character sets bit 24.
template <unsigned Shift>
constexpr auto makeDecodeTable() {
    std::array<std::uint32_t, 256> table{};
    for (auto& entry : table)
        entry = invalid;
    for (unsigned i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(alphabet[i])] = i << Shift;
    return table;
}

constexpr auto decode0 = makeDecodeTable<18>();
constexpr auto decode1 = makeDecodeTable<12>();
constexpr auto decode2 = makeDecodeTable<6>();
constexpr auto decode3 = makeDecodeTable<0>();

} // namespace

namespace detail {

void encodeBase64Into(const std::uint8_t* in, std::size_t size, std::uint8_t* out) noexcept {
    std::size_t done = haveAvx2() ? encodeBase64Avx2(in, size, out) : 0;
    out += done / 3 * 4;
    for (; size - done >= 3; done += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{in[done]} << 16) | (std::uint32_t{in[done + 1]} << 8) | in[done + 2];
        const auto& first = pairTable[v >> 12];
        const auto& second = pairTable[v & 0xFFF];
        out[0] = first[0];
        out[1] = first[1];
        out[2] = second[0];
        out[3] = second[1];
    }
    const std::size_t rest = size - done;
    if (rest != 0) {
        const std::uint32_t v = (std::uint32_t{in[done]} << 16) | (rest == 2 ? std::uint32_t{in[done + 1]} << 8 : 0);
        out[0] = static_cast<std::uint8_t>(alphabet[v >> 18]);
        out[1] = static_cast<std::uint8_t>(alphabet[(v >> 12) & 63]);
        out[2] = rest == 2 ? static_cast<std::uint8_t>(alphabet[(v >> 6) & 63]) : '=';
        out[3] = '=';
    }
}

bool decodeBase64Quanta(std::string_view text, std::uint8_t* out) noexcept {
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t done = haveAvx2() ? decodeBase64Avx2(in, size, out) : 0;
    out += done / 4 * 3;
    // Checked once a block rather than once a quantum: text that is not base64 is refused near
    // its first bad character, not after the whole rest of it.
    constexpr std::size_t block = 4096;
    while (done < size) {
        const std::size_t end = done + std::min(block, size - done);
        std::uint32_t errors = 0;
        for (; done < end; done += 4, out += 3) {
            const std::uint32_t v = decode0[in[done]] | decode1[in[done + 1]] | decode2[in[done + 2]]
                                    | decode3[in[done + 3]];
            errors |= v;
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v);
        }
        if ((errors & invalid) != 0)
            return false;
    }
    return true;
}

std::size_t base64DecodedLength(std::string_view text) noexcept {
    if (text.empty())
        return 0;
    const std::size_t padding = text.back() != '=' ? 0 : text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    return text.size() / 4 * 3 - padding;
}

bool decodeBase64Into(std::string_view text, std::uint8_t* out) noexcept {
    if (text.size() % 4 != 0)
        return false;
    if (text.empty())
        return true;
    const std::size_t lastQuantum = text.size() - 4;
    if (!decodeBase64Quanta(text.substr(0, lastQuantum), out))
        return false;
    out += lastQuantum / 4 * 3;

    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data()) + lastQuantum;
    std::uint32_t v = decode0[in[0]] | decode1[in[1]];
    if (in[2] == '=' && in[3] == '=') {
        // The bits of the second character below the one output byte must be zero (canonical form).
        if ((v & invalid) != 0 || (v & 0xFFFF) != 0)
            return false;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        return true;
    }
    v |= decode2[in[2]];
    if (in[3] == '=') {
        if ((v & invalid) != 0 || (v & 0xFF) != 0)
            return false;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        return true;
    }
    v |= decode3[in[3]];
    if ((v & invalid) != 0)
        return false;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
    return true;
}

} // namespace detail

Bytes encodeBase64(std::span<const std::uint8_t> input) {
    Bytes out(detail::base64EncodedLength(input.size()));
    detail::encodeBase64Into(input.data(), input.size(), out.data());
    return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Checked whole before the output is allocated, a block at a time into scratch memory, so that
    // text which is not base64 costs no memory of its size and time only up to its first bad block.
    constexpr std::size_t block = 4096; // characters, whole quanta
    std::array<std::uint8_t, block / 4 * 3> scratch;
    for (std::size_t at = 0; text.size() - at > block; at += block) {
        if (!detail::decodeBase64Quanta(text.substr(at, block), scratch.data()))
            return std::nullopt;
    }
    Bytes out(detail::base64DecodedLength(text));
    if (!detail::decodeBase64Into(text, out.data()))
        return std::nullopt;
    return out;
}

} // namespace orvantel::codec
