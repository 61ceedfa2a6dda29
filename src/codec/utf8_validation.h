#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvantel::codec {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept;

// isValidUtf8 over bytes that arrive in pieces, which may end inside a character.
class Utf8Stream {
public:
    // False once the bytes so far cannot be the start of valid UTF-8.
    bool feed(std::span<const std::uint8_t> bytes) noexcept;
    // True when all the bytes fed were valid UTF-8 with no character left unfinished.
    bool finish() const noexcept { return valid_ && carried_ == 0; }

private:
    std::uint8_t carry_[4] = {};
    std::size_t carried_ = 0;
    bool valid_ = true;
};

} // namespace orvantel::codec
