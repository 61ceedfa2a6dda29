#pragma once

#include <cstdint>
#include <span>

namespace orvantel::codec {

// Writes every byte to a blocking descriptor, retrying short writes and EINTR. Returns 0 or the
// errno that stopped it (EIO for a write that moves nothing).
[[nodiscard]] int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept;

} // namespace orvantel::codec
