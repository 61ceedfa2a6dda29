#include "cli/atomic_file_writer.h"

#include "cli/cli_failure.h"
#include "cli/fd_io.h"
#include "cli/interrupt_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace orvantel::cli {

namespace {

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a symbolic link finally points at; anything else (or a dangling link) as given.
std::string resolveLink(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicFileWriter::TemporaryName::~TemporaryName()
{
    if (path_.empty())
        return;
    ::unlink(path_.c_str());
    registerTemporaryFile(nullptr);
}

void AtomicFileWriter::TemporaryName::adopt(std::string path)
{
    path_ = std::move(path);
    registerTemporaryFile(path_.c_str());
}

void AtomicFileWriter::TemporaryName::release() noexcept
{
    registerTemporaryFile(nullptr);
    path_.clear();
}

AtomicFileWriter::AtomicFileWriter(const std::string& target)
    : shownName_("'" + target + "'"), targetPath_(resolveLink(target)), folderPath_(folderOf(targetPath_))
{
    struct stat existing {};
    const bool replacing = ::stat(targetPath_.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        failSystem("cannot write " + shownName_, EISDIR);

    const std::string pattern = folderPath_ + "/.kryp-XXXXXX";
    std::vector<char> name(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
    file_ = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!file_.valid()) {
        const int error = errno;
        failSystem("cannot write " + shownName_, error);
    }
    temporary_.adopt(name.data());

    if (replacing) {
        // Keeps the file its owner's where we may (root may; others cannot give files away), so
        // replacing a user's file as root does not lock that user out. Before fchmod: chown
        // clears set-user-ID bits.
        (void)::fchown(file_.get(), existing.st_uid, existing.st_gid);
    }
    const mode_t mode = replacing ? existing.st_mode & 07777 : creationMode();
    if (::fchmod(file_.get(), mode) != 0) {
        const int error = errno;
        failSystem("cannot set the permissions of " + shownName_, error);
    }
}

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes)
{
    if (const int error = writeAll(file_.get(), bytes); error != 0)
        failSystem("cannot write " + shownName_, error);
}

void AtomicFileWriter::commit()
{
    if (::fsync(file_.get()) != 0) {
        const int error = errno;
        failSystem("cannot write " + shownName_, error);
    }
    if (const int error = file_.close(); error != 0)
        failSystem("cannot write " + shownName_, error);
    if (::rename(temporary_.path().c_str(), targetPath_.c_str()) != 0) {
        const int error = errno;
        failSystem("cannot replace " + shownName_, error);
    }
    temporary_.release();

    // The rename is durable only once the folder itself is on disk.
    UniqueFd folder(::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int error = !folder.valid() || ::fsync(folder.get()) != 0 ? errno : 0;
    if (error != 0 && error != EINVAL && error != ENOTSUP)
        failSystem("cannot sync the folder of " + shownName_, error);
}

} // namespace orvantel::cli
