/*
 * Follows a path to the folder entry a write would land on, one symbolic link per round: split the
 * path, open its folder, stat the entry without following it, then either stop or go round again
 * with the link's destination. Each round overwrites the same WriteTarget, and
 * isPlantedInStickyFolder later judges the stat results left there, so it needs a resolution that
 * returned 0. Both steps share one sticky-folder test and read the kernel's settings at the moment
 * of use.
 */
#include "codec/write_target.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace orvantel::codec {

namespace {

constexpr int maximumLinks = 40; // as the kernel allows in one lookup

// The live value of /proc/sys/fs/<name>; where it cannot be read, the protection is taken as on.
int kernelSetting(const char* name, int whenUnknown) {
    const std::string path = std::string("/proc/sys/fs/") + name;
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return whenUnknown;
    int value = whenUnknown;
    if (std::fscanf(file, "%d", &value) != 1)
        value = whenUnknown;
    std::fclose(file);
    return value;
}

// Mode 1777 passes either way; 1770 passes only when groupCounts is set.
bool isStickyAndWritableByOthers(const struct stat& folder, bool groupCounts) {
    return (folder.st_mode & S_ISVTX) != 0
           && ((folder.st_mode & S_IWOTH) != 0 || (groupCounts && (folder.st_mode & S_IWGRP) != 0));
}

// fs.protected_symlinks: a link in a sticky world-writable folder is followed only by its owner,
// or when the folder's owner owns the link too.
bool kernelFollows(const struct stat& link, const struct stat& folder) {
    if (kernelSetting("protected_symlinks", 1) == 0)
        return true;
    return !isStickyAndWritableByOthers(folder, false) || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool isOnProcfs(int folder) {
    struct statfs info = {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// "a" gives ".", "/a" gives "/", "/x/a" gives "/x".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A trailing slash leaves an empty name, which resolveWriteTarget turns into EISDIR.
std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int resolveWriteTarget(const std::string& path, WriteTarget& target) {
    std::string current = path;
    // The bound is inclusive: after 40 links the entry they lead to is still examined, and an
    // ordinary 41st link ends in ELOOP.
    for (int links = 0; links <= maximumLinks; ++links) {
        target.folderPath = folderOf(current);
        target.name = nameOf(current);
        if (target.name.empty() || target.name == "." || target.name == "..")
            return EISDIR;
        target.folder = UniqueFd(::open(target.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!target.folder.valid() || ::fstat(target.folder.get(), &target.folderInfo) != 0)
            return errno;
        if (::fstatat(target.folder.get(), target.name.c_str(), &target.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return errno;
            // A missing entry is a success, also at the end of a dangling link. info may then
            // still describe the link of the round before, so check exists first.
            target.exists = false;
            return 0;
        }
        target.exists = true;
        if (!S_ISLNK(target.info.st_mode))
            return 0;
        if (!kernelFollows(target.info, target.folderInfo))
            return EACCES;
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(target.folder.get(), target.name.c_str(), text, sizeof text);
        if (length < 0)
            return errno;
        // readlinkat cuts a long destination without an error, so a full buffer may hold only part
        // of it.
        if (static_cast<std::size_t>(length) == sizeof text)
            return ENAMETOOLONG;
        const std::string destination(text, static_cast<std::size_t>(length));
        target.throughLink = true;
        if (destination.empty())
            return ENOENT;
        if (destination.front() != '/' && isOnProcfs(target.folder.get())) {
            // /proc/self/fd/1 -> "pipe:[1234]": no path, but the kernel reaches the open file.
            target.opaque = true;
            // Without AT_SYMLINK_NOFOLLOW this replaces the link's own stat with that of the open
            // file behind it.
            if (::fstatat(target.folder.get(), target.name.c_str(), &target.info, 0) != 0)
                return errno;
            return 0;
        }
        // A relative destination starts at the link's folder, not the working directory: /a/l ->
        // ../c becomes /a/../c.
        current = destination.front() == '/' ? destination : target.folderPath + "/" + destination;
    }
    return ELOOP;
}

bool isPlantedInStickyFolder(const WriteTarget& target) {
    if (!target.exists || target.opaque)
        return false;
    const struct stat& entry = target.info;
    if (entry.st_uid == ::geteuid() || entry.st_uid == target.folderInfo.st_uid)
        return false;
    if (S_ISREG(entry.st_mode))
        return isStickyAndWritableByOthers(target.folderInfo, true);
    if (S_ISFIFO(entry.st_mode)) {
        const int setting = kernelSetting("protected_fifos", 1);
        // Setting 1 covers world-writable folders only, 2 and above group-writable ones too.
        return setting != 0 && isStickyAndWritableByOthers(target.folderInfo, setting >= 2);
    }
    return false;
}

} // namespace orvantel::codec
