#pragma once

#include <cstddef>
#include <cstdint>

namespace orvantel::codec::detail {

bool haveAvx2Utf8() noexcept;
// Same verdict as the scalar validator; only call where haveAvx2Utf8().
bool isValidUtf8Avx2(const std::uint8_t* data, std::size_t size) noexcept;
// The scalar validator, kept callable so that tests can compare the two.
bool isValidUtf8Scalar(const std::uint8_t* data, std::size_t size) noexcept;

} // namespace orvantel::codec::detail
