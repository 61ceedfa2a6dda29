#include "codec/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace orvantel::codec {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link finally points at; anything else (or a dangling link) as given.
std::string resolveLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int closeReporting(int& fd) noexcept {
    const int owned = std::exchange(fd, -1);
    if (owned < 0 || ::close(owned) == 0)
        return 0;
    return errno;
}

// Gives the unnamed file a name. /proc/self/fd needs no privilege; AT_EMPTY_PATH serves where
// /proc is not mounted but the process may use it.
int linkUnnamed(int fd, const std::string& name) noexcept {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != EEXIST && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return error;
}

} // namespace

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::fail(Step step, int error) noexcept {
    failedStep_ = step;
    discard();
    return error;
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (stagingNamed_)
        ::unlink(stagingPath_.c_str());
    stagingNamed_ = false;
}

int AtomicFile::open(const std::string& target) {
    discard();
    failedStep_ = Step::none;
    targetPath_ = resolveLink(target);
    folderPath_ = folderOf(targetPath_);
    stagingPath_ = folderPath_ + "/." + nameOf(targetPath_) + ".saving";

    struct stat existing {};
    if (::stat(targetPath_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return fail(Step::open, EISDIR);

    fd_ = ::open(folderPath_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return 0;
    const int error = errno;
    // Filesystems (and kernels) without unnamed files refuse in one of these ways.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
        return fail(Step::open, error);
    ::unlink(stagingPath_.c_str()); // left by a save that was killed
    fd_ = ::open(stagingPath_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return fail(Step::open, errno);
    stagingNamed_ = true;
    return 0;
}

int AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0)
        return fail(Step::write, EBADF);
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(Step::write, errno);
        }
        if (count == 0)
            return fail(Step::write, EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

int AtomicFile::commit() {
    if (fd_ < 0)
        return fail(Step::write, EBADF);
    struct stat existing {};
    if (::stat(targetPath_.c_str(), &existing) == 0) {
        // Keeps the file its owner's where we may (root may; others cannot give files away), so
        // replacing a user's file as root does not lock that user out. Before fchmod: chown
        // clears set-user-ID bits.
        [[maybe_unused]] const int kept = ::fchown(fd_, existing.st_uid, existing.st_gid);
        if (::fchmod(fd_, existing.st_mode & 07777) != 0)
            return fail(Step::permissions, errno);
    } else if (::fchmod(fd_, creationMode()) != 0) {
        return fail(Step::permissions, errno);
    }
    if (::fsync(fd_) != 0)
        return fail(Step::write, errno);

    if (!stagingNamed_) {
        // The name is ours alone: whatever holds it was left by a save that was killed.
        int error = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ::unlink(stagingPath_.c_str());
            error = linkUnnamed(fd_, stagingPath_);
            if (error != EEXIST)
                break;
        }
        if (error != 0)
            return fail(Step::replace, error);
        stagingNamed_ = true;
    }
    if (const int error = closeReporting(fd_); error != 0)
        return fail(Step::write, error);
    if (::rename(stagingPath_.c_str(), targetPath_.c_str()) != 0)
        return fail(Step::replace, errno);
    stagingNamed_ = false;

    // The rename is durable only once the folder itself is on disk.
    const int folder = ::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = folder < 0 || ::fsync(folder) != 0 ? errno : 0;
    if (folder >= 0)
        ::close(folder);
    if (error != 0 && error != EINVAL && error != ENOTSUP) {
        failedStep_ = Step::syncFolder;
        return error;
    }
    return 0;
}

} // namespace orvantel::codec
