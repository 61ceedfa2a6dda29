// The vector kernels of the UTF-16 to UTF-8 conversion against the scalar loop, on texts made of
// every kind of unit, each kernel writing into a buffer of exactly the room it may use.

#include "codec/utf16_to_utf8.h"
#include "codec/utf16_to_utf8_p.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace orvantel::codec;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Two input bytes a unit: half of them ASCII, the rest one- and two-byte characters, surrogates
// and any unit at all, so that mixes the vector steps must get right come up often.
char16_t unitOf(std::uint8_t first, std::uint8_t second) {
    const unsigned raw = unsigned(first) << 8 | second;
    switch (first >> 5) {
    case 0:
    case 1:
    case 2:
    case 3:
        return char16_t(raw & 0x7F);
    case 4:
        return char16_t(raw & 0x7FF);
    case 5:
        return char16_t(0xD800 | (raw & 0x7FF));
    default:
        return char16_t(((raw & 0x1FFF) << 3) | (raw >> 13));
    }
}

std::vector<std::uint8_t> convert(std::size_t (*kernel)(const char16_t*, std::size_t, std::uint8_t*) noexcept,
                                  const std::vector<char16_t>& text) {
    std::vector<std::uint8_t> out(utf8Capacity(text.size()));
    out.resize(kernel(text.data(), text.size(), out.data()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> text(size / 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = unitOf(data[2 * i], data[2 * i + 1]);
    const std::vector<std::uint8_t> expected = convert(detail::utf16ToUtf8Scalar, text);
    require(expected.size() <= utf8Capacity(text.size()));
    require(convert(detail::utf16ToUtf8Sse2, text) == expected);
    if (detail::haveAvx2())
        require(convert(detail::utf16ToUtf8Avx2, text) == expected);
    std::vector<std::uint8_t> out(utf8Capacity(text.size()));
    require(utf16ToUtf8(text, out.data()) == expected.size());
    require(std::equal(expected.begin(), expected.end(), out.begin()));
    return 0;
}
