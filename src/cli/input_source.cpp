#include "cli/input_source.h"

#include "cli/cli_failure.h"
#include "cli/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace orvantel::cli {

InputSource::InputSource(const std::optional<std::string>& path)
    : path_(path), name_(path ? "'" + *path + "'" : "standard input")
{
    if (!path)
        return;
    owned_ = codec::UniqueFd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned_.valid()) {
        const int error = errno;
        failSystem("cannot open " + name_, error);
    }
    struct stat info {};
    if (::fstat(owned_.get(), &info) == 0 && S_ISDIR(info.st_mode))
        failSystem("cannot read " + name_, EISDIR);
}

std::span<const std::uint8_t> InputSource::loadForPasses()
{
    release();
    struct stat info {};
    if (::fstat(fd(), &info) != 0) {
        const int error = errno;
        failSystem("cannot read " + name_, error);
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0
        && static_cast<std::uintmax_t>(info.st_size) <= std::numeric_limits<std::size_t>::max()) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // Standard input may be a file whose first line already went to --password-fd 0.
        const off_t position = ::lseek(fd(), 0, SEEK_CUR);
        if (position >= 0 && static_cast<std::uintmax_t>(position) <= size && mapping_.map(fd(), size)) {
            mappedAt_ = static_cast<std::size_t>(position);
            mapping_.follow(mappedAt_);
            return mapping_.bytes().subspan(mappedAt_);
        }
    }
    buffer_ = readWhole(fd(), name_);
    return buffer_;
}

void InputSource::release() noexcept
{
    mapping_.release();
    codec::SecureBytes().swap(buffer_);
}

} // namespace orvantel::cli
