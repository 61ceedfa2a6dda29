#pragma once

#include "codec/avx2_p.h"

#include <cstddef>
#include <cstdint>

namespace orvantel::codec::detail {

// Same verdict as the scalar validator; only call where haveAvx2().
bool isValidUtf8Avx2(const std::uint8_t* data, std::size_t size) noexcept;
// The scalar validator, kept callable so that tests can compare the two.
bool isValidUtf8Scalar(const std::uint8_t* data, std::size_t size) noexcept;

} // namespace orvantel::codec::detail
