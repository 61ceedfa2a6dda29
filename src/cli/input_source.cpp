/*
 * Opens the input and hands out its bytes as one span, backed by either a mapping or a buffer.
 * loadPrivateForPasses() first copies a regular file into a scratch file, puts that in owned_ and
 * continues in loadForPasses(), which works on whatever fd() then returns. Both start at the
 * descriptor's current position, since earlier bytes may already be consumed. Each load releases
 * the previous one first, so older spans must no longer be used.
 */
#include "cli/input_source.h"

#include "cli/cli_failure.h"
#include "cli/fd_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace orvantel::cli {

namespace {

// Where private copies go: $TMPDIR, or /tmp.
std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unnamed file only this process can reach, in the temporary folder; nothing when the folder
// cannot hold one.
codec::UniqueFd unnamedScratchFile(const std::string& folder) {
    return codec::UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

codec::UniqueFd memoryScratchFile() { return codec::UniqueFd(::memfd_create("kryp-input", MFD_CLOEXEC)); }

// Copies what is left of `from` (from its current position) into `to`, in the kernel.
int copyRest(int from, int to) {
    // The source is read through this explicit offset, so its own position stays put and sendfile
    // can carry on where copy_file_range stopped. The target advances by its own position in both
    // calls.
    off_t at = ::lseek(from, 0, SEEK_CUR);
    if (at < 0)
        return errno;
    bool inKernelCopy = true;
    for (;;) {
        constexpr std::size_t piece = std::size_t{1} << 30;
        ssize_t copied = inKernelCopy ? ::copy_file_range(from, &at, to, nullptr, piece, 0)
                                      : ::sendfile(to, from, &at, piece);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && inKernelCopy
            && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
            inKernelCopy = false; // another filesystem, or one that cannot
            continue;
        }
        if (copied < 0)
            return errno;
        // Zero means the end of the source; the copy is rewound because loading starts at the
        // current position.
        if (copied == 0)
            return ::lseek(to, 0, SEEK_SET) == 0 ? 0 : errno;
    }
}

} // namespace

InputSource::InputSource(const std::optional<std::string>& path)
    : path_(path), name_(path ? "'" + *path + "'" : "standard input") {
    // owned_ stays invalid here, which makes fd() return descriptor 0.
    if (!path)
        return;
    owned_ = codec::UniqueFd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned_.valid()) {
        const int error = errno;
        failSystem("cannot open " + name_, error);
    }
    // Opening a directory read-only succeeds, so without this check the mistake would surface only
    // at the first load.
    struct stat info = {};
    if (::fstat(owned_.get(), &info) == 0 && S_ISDIR(info.st_mode))
        failSystem("cannot read " + name_, EISDIR);
}

std::span<const std::uint8_t> InputSource::loadPrivateForPasses() {
    struct stat info = {};
    if (::fstat(fd(), &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t start = ::lseek(fd(), 0, SEEK_CUR);
        if (start < 0) {
            const int error = errno;
            failSystem("cannot read " + name_, error);
        }
        const std::string folder = temporaryFolder();
        codec::UniqueFd copy = unnamedScratchFile(folder);
        // Failure to create the scratch file counts as EOPNOTSUPP whatever errno said, so it leads
        // to the copy in memory.
        int error = copy.valid() ? copyRest(fd(), copy.get()) : EOPNOTSUPP;
        // A folder that is full, or cannot hold unnamed files: the copy is made in memory instead.
        const bool noRoom = error == ENOSPC || error == EDQUOT || error == EFBIG || error == EOPNOTSUPP
                            || error == EISDIR || error == ENOENT || error == EACCES || error == EROFS;
        if (error != 0 && noRoom) {
            if (::lseek(fd(), start, SEEK_SET) != start) {
                const int seekError = errno;
                failSystem("cannot read " + name_, seekError);
            }
            copy = memoryScratchFile();
            error = copy.valid() ? copyRest(fd(), copy.get()) : errno;
            if (error != 0)
                failSystem("cannot make a private copy of " + name_ + ", neither in the temporary folder '" + folder
                               + "' nor in memory",
                           error);
        } else if (error != 0) {
            failSystem("cannot read " + name_, error);
        }
        // From here on fd() returns the copy, positioned at 0.
        owned_ = std::move(copy);
    }
    return loadForPasses();
}

std::span<const std::uint8_t> InputSource::loadForPasses() {
    release();
    struct stat info = {};
    if (::fstat(fd(), &info) != 0) {
        const int error = errno;
        failSystem("cannot read " + name_, error);
    }
    // A size of 0 does not prove a file empty (those under /proc report it), so such files are
    // read instead.
    if (S_ISREG(info.st_mode) && info.st_size > 0
        && static_cast<std::uintmax_t>(info.st_size) <= std::numeric_limits<std::size_t>::max()) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // Standard input may be a file whose first line already went to --password-fd 0.
        const off_t position = ::lseek(fd(), 0, SEEK_CUR);
        // The mapping covers the file from byte 0: with 1000 bytes and a 7-byte password line
        // consumed, the span holds 993 bytes, and dropConsumed(100) follows to 107.
        if (position >= 0 && static_cast<std::uintmax_t>(position) <= size && mapping_.map(fd(), size)) {
            mappedAt_ = static_cast<std::size_t>(position);
            mapping_.follow(mappedAt_);
            return mapping_.bytes().subspan(mappedAt_);
        }
    }
    buffer_ = readWhole(fd(), name_);
    return buffer_;
}

void InputSource::release() noexcept {
    mapping_.release();
    // Swapping with a temporary gives up the storage at once; clearing could keep it allocated.
    codec::SecureBytes().swap(buffer_);
}

} // namespace orvantel::cli
