#include "codec/write_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace orvantel::codec {

namespace {

// Linux moves at most this much in one write(); asking for more gains nothing.
constexpr std::size_t maximumTransfer = 0x7ffff000;

} // namespace

int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), std::min(bytes.size(), maximumTransfer));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

} // namespace orvantel::codec
