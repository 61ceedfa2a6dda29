/*
 * Converts between text, hex and Bytes for the codec tests, and supplies repeatable filler and
 * file contents. The helpers share no state, so they can be called in any order. Malformed hex and
 * a file that cannot be opened are reported by exception.
 */
#pragma once

#include "codec/secure_buffer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvantel::codec::test {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

template <typename Container>
std::string stringOf(const Container& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Takes lower-case digits only, so "C3" throws while "c3a4" gives the bytes 0xC3 0xA4. An empty
// string gives no bytes.
inline Bytes fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length");
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        throw std::invalid_argument("bad hex digit");
    };
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Deterministic filler, so that a failing case can be replayed.
inline Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes with any
    // standard library.
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(generator());
    return out;
}

inline std::filesystem::path testDataDir() { return ORVANTEL_TEST_DATA_DIR; }

// Binary mode keeps line endings as stored; an empty file gives empty Bytes.
inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace orvantel::codec::test
