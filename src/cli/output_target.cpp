#include "cli/output_target.h"

#include "cli/cli_failure.h"
#include "cli/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvantel::cli {

namespace {

// Renaming a file over /dev/null or a named pipe would destroy it, not write to it.
bool isStream(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

} // namespace

OutputTarget::OutputTarget(const std::optional<std::string>& path)
{
    if (!path)
        return;
    if (!isStream(*path)) {
        file_.emplace(*path);
        return;
    }
    streamName_ = "'" + *path + "'";
    stream_ = UniqueFd(::open(path->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!stream_.valid()) {
        const int error = errno;
        failSystem("cannot write " + streamName_, error);
    }
}

void OutputTarget::write(std::span<const std::uint8_t> bytes)
{
    if (file_) {
        file_->write(bytes);
        return;
    }
    const int fd = stream_.valid() ? stream_.get() : STDOUT_FILENO;
    if (const int error = writeAll(fd, bytes); error != 0)
        failSystem("cannot write to " + streamName_, error);
}

bool OutputTarget::holdsBackUntilCommit() const
{
    return file_ && !file_->stagingHasName();
}

void OutputTarget::commit()
{
    if (file_)
        file_->commit();
    else if (const int error = stream_.close(); error != 0)
        failSystem("cannot write to " + streamName_, error);
}

} // namespace orvantel::cli
