#include "cli/fd_io.h"

#include "cli/cli_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace orvantel::cli {

namespace {

constexpr std::size_t initialPipeBuffer = 64 * 1024;
// Linux moves at most this much in one read(); asking for more gains nothing.
constexpr std::size_t maximumTransfer = 0x7ffff000;

} // namespace

codec::SecureBytes readWhole(int fd, const std::string& name) {
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        failSystem("cannot read " + name, error);
    }

    // One byte beyond the known size lets the read that reports the end fit without growing.
    std::size_t capacity = initialPipeBuffer;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<std::uintmax_t>(info.st_size) >= std::numeric_limits<std::size_t>::max() / 2)
            failSystem("cannot read " + name, EFBIG);
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    }

    codec::SecureBytes buffer(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        const std::size_t room = std::min(buffer.size() - used, maximumTransfer);
        const ssize_t count = ::read(fd, buffer.data() + used, room);
        if (count == 0)
            break;
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            failSystem("cannot read " + name, error);
        }
        used += static_cast<std::size_t>(count);
    }
    buffer.resize(used);
    return buffer;
}

} // namespace orvantel::cli
