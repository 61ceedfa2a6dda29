#include "cli/output_target.h"

#include "cli/cli_failure.h"
#include "codec/write_all.h"
#include "codec/write_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvantel::cli {

OutputTarget::OutputTarget(const std::optional<std::string>& path, codec::AtomicFile::NewFileAccess access) {
    if (!path)
        return;
    codec::WriteTarget target;
    const int resolveError = codec::resolveWriteTarget(*path, target);
    // Renaming a file over /dev/null or a named pipe would destroy it, not write to it.
    if (resolveError != 0 || !target.exists || S_ISREG(target.info.st_mode) || S_ISDIR(target.info.st_mode)) {
        file_.emplace(*path, access); // reports what stands in the way
        return;
    }
    streamName_ = "'" + *path + "'";
    // The rule the kernel applies to an O_CREAT open: no writing into a FIFO another user planted.
    if (codec::isPlantedInStickyFolder(target))
        failSystem("cannot write " + streamName_, EACCES);
    // Non-blocking: a FIFO nobody reads, or a device that waits for a carrier, must not hang kryp
    // before it has even asked for the password.
    const int noFollow = target.opaque ? 0 : O_NOFOLLOW;
    stream_ = codec::UniqueFd(
        ::openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    struct stat opened = {};
    if (!stream_.valid() || ::fstat(stream_.get(), &opened) != 0) {
        const int error = errno;
        // ENXIO: a FIFO that nobody has open for reading.
        failSystem("cannot write " + streamName_, error == ENXIO && S_ISFIFO(target.info.st_mode) ? EPIPE : error);
    }
    if (opened.st_ino != target.info.st_ino || opened.st_dev != target.info.st_dev)
        failSystem("cannot write " + streamName_, EAGAIN); // swapped while we looked
    const int flags = ::fcntl(stream_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(stream_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        failSystem("cannot write " + streamName_, error);
    }
}

void OutputTarget::write(std::span<const std::uint8_t> bytes) {
    if (file_) {
        file_->write(bytes);
        return;
    }
    const int fd = stream_.valid() ? stream_.get() : STDOUT_FILENO;
    if (const int error = codec::writeAll(fd, bytes); error != 0)
        failSystem("cannot write to " + streamName_, error);
}

bool OutputTarget::holdsBackUntilCommit() const { return file_ && !file_->stagingHasName(); }

void OutputTarget::commit() {
    if (file_)
        file_->commit();
    else if (const int error = stream_.close(); error != 0)
        failSystem("cannot write to " + streamName_, error);
}

} // namespace orvantel::cli
