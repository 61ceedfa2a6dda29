#include "codec/atomic_file.h"

#include "codec/extended_attributes.h"
#include "codec/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace orvantel::codec {

namespace {

constexpr std::string_view stagingSuffix = ".saving";

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// FNV-1a: stable across builds, so a shortened staging name is the same for every save.
std::uint64_t nameHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// "." + name + middle + ".saving", within NAME_MAX: a long name keeps a prefix (never cut inside a
// UTF-8 sequence) and a hash of the whole name, so that two long names still stage apart.
std::string stagingNameFor(const std::string& name, const std::string& middle) {
    const std::size_t room = NAME_MAX - 1 - middle.size() - stagingSuffix.size();
    if (name.size() <= room)
        return "." + name + middle + std::string(stagingSuffix);
    char hash[18];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(nameHash(name)));
    std::size_t keep = room - (sizeof hash - 1);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + hash + middle + std::string(stagingSuffix);
}

std::string randomMiddle() {
    constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8]{};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    std::string middle = ".";
    for (const unsigned char byte : bytes)
        middle += digits[byte % (sizeof digits - 1)];
    return middle;
}

// A file under the staging name that a save of this user left when it was killed: a regular file
// of ours with one link that no live save holds locked. It is removed; anything else stays.
bool removeLeftover(int folder, const std::string& name) {
    struct stat seen = {};
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1)
        return false;
    constexpr int probing = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC; // opens change nothing in it
    UniqueFd probe(::openat(folder, name.c_str(), O_RDONLY | probing));
    if (!probe.valid() && errno == EACCES)
        probe = UniqueFd(::openat(folder, name.c_str(), O_WRONLY | probing));
    struct stat opened = {};
    if (!probe.valid() || ::fstat(probe.get(), &opened) != 0 || opened.st_ino != seen.st_ino
        || opened.st_dev != seen.st_dev || ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

// Staging files under a random name (used while the fixed one was blocked) that a killed save of
// this user left: found by their pattern and removed by the rule for the fixed name.
void removeRandomLeftovers(int folder, const std::string& targetName) {
    const std::string pattern = stagingNameFor(targetName, ".########");
    const std::size_t middleAt = pattern.find(".########");
    std::vector<std::string> found;
    DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() != pattern.size() || name.substr(0, middleAt) != std::string_view(pattern).substr(0, middleAt)
            || name.substr(middleAt + 9) != std::string_view(pattern).substr(middleAt + 9) || name[middleAt] != '.')
            continue;
        const std::string_view middle = name.substr(middleAt + 1, 8);
        if (std::all_of(middle.begin(), middle.end(),
                        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            found.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : found)
        (void)removeLeftover(folder, name);
}

// Holds off every signal that can be caught, so that a handler never runs while a staging name
// exists only for the moment between link and rename.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

} // namespace

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::fail(Step step, int error) noexcept {
    failedStep_ = step;
    discard();
    return error;
}

void AtomicFile::discard() noexcept {
    removeStagingNameNow(); // only while the name is still this save's file
    named_.store(false);
    fd_.reset();
}

void AtomicFile::removeStagingNameNow() const noexcept {
    if (!named_.load())
        return;
    struct stat mine = {};
    struct stat named = {};
    if (::fstat(fd_.get(), &mine) == 0
        && ::fstatat(target_.folder.get(), stagingName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev)
        ::unlinkat(target_.folder.get(), stagingName_.c_str(), 0);
}

int AtomicFile::open(const std::string& target, NewFileAccess access) {
    discard();
    failedStep_ = Step::none;
    access_ = access;
    written_ = sentToDisk_ = 0;
    target_ = WriteTarget();
    if (const int error = resolveWriteTarget(target, target_); error != 0)
        return fail(Step::open, error);
    if (target_.exists) {
        if (S_ISDIR(target_.info.st_mode))
            return fail(Step::open, EISDIR);
        // Renaming over a FIFO or a device node would destroy it, not write to it.
        if (!S_ISREG(target_.info.st_mode) || target_.opaque)
            return fail(Step::open, EPERM);
        if (isPlantedInStickyFolder(target_))
            return fail(Step::open, EACCES);
    }

    fd_ = UniqueFd(::openat(target_.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd_.valid()) {
        const int error = errno;
        // Filesystems (and kernels) without unnamed files refuse in one of these ways.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
            return fail(Step::open, error);
        if (const int namedError = openNamed(); namedError != 0)
            return fail(Step::open, namedError);
    }
    // Tells a live save from a leftover: the lock goes with the process.
    ::flock(fd_.get(), LOCK_EX);
    return 0;
}

// The staging file named from the start, for filesystems without unnamed files.
int AtomicFile::openNamed() {
    const int folder = target_.folder.get();
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        std::string name = stagingNameFor(target_.name, attempt == 0 ? std::string() : randomMiddle());
        if (attempt == 0 && !removeLeftover(folder, name))
            continue;
        fd_ = UniqueFd(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        error = fd_.valid() ? 0 : errno;
        if (error == 0) {
            stagingName_ = std::move(name);
            named_.store(true);
        }
    }
    return error;
}

int AtomicFile::linkStaging() {
    const int folder = target_.folder.get();
    const std::string source = procPathOf(fd_.get());
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        std::string name = stagingNameFor(target_.name, attempt < 2 ? std::string() : randomMiddle());
        if (attempt == 1 && !removeLeftover(folder, name))
            continue;
        if (::linkat(AT_FDCWD, source.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            error = 0;
        } else {
            error = errno;
            // Without /proc, AT_EMPTY_PATH serves where the process may use it.
            if (error == ENOENT && ::linkat(fd_.get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
                error = 0;
        }
        if (error == 0) {
            stagingName_ = std::move(name);
            named_.store(true);
        }
    }
    return error;
}

int AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (!fd_.valid())
        return fail(Step::write, EBADF);
    if (const int error = writeAll(fd_.get(), bytes); error != 0)
        return fail(Step::write, error);
    // The disk takes the file as it is written, a few MiB at a time, so that commit()'s fsync waits
    // for the last of it only, not for all of a large file. A hint: errors show at the fsync.
    constexpr std::uint64_t writeBehind = std::uint64_t(8) << 20;
    written_ += bytes.size();
    if (written_ - sentToDisk_ >= writeBehind) {
        ::sync_file_range(fd_.get(), off64_t(sentToDisk_), off64_t(written_ - sentToDisk_), SYNC_FILE_RANGE_WRITE);
        sentToDisk_ = written_;
    }
    return 0;
}

int AtomicFile::commit() {
    if (!fd_.valid())
        return fail(Step::write, EBADF);
    if (::fsync(fd_.get()) != 0)
        return fail(Step::write, errno);

    // The file being replaced, as it is now: its mode and attributes go to the new file. If the
    // name changed hands since open(), what holds it now is checked as open() checked the first.
    const int folder = target_.folder.get();
    UniqueFd old(::openat(folder, target_.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat oldInfo = {};
    const bool replacing = old.valid() && ::fstat(old.get(), &oldInfo) == 0;
    if (replacing) {
        target_.exists = true;
        target_.info = oldInfo;
        if (!S_ISREG(oldInfo.st_mode))
            return fail(Step::replace, EPERM);
        if (isPlantedInStickyFolder(target_))
            return fail(Step::replace, EACCES);
    }
    {
        const SignalsHeld held;
        if (!named_.load()) {
            if (const int error = linkStaging(); error != 0)
                return fail(Step::replace, error);
        }
        if (::renameat(folder, stagingName_.c_str(), folder, target_.name.c_str()) != 0)
            return fail(Step::replace, errno);
        named_.store(false);
    }

    const int accessError = applyAccess(replacing ? &oldInfo : nullptr, old.get());
    // So that no stray file outlives the next save, whichever name a killed one used.
    removeRandomLeftovers(folder, target_.name);
    const int closeError = fd_.close();
    if (accessError != 0) {
        failedStep_ = Step::permissions;
        return accessError;
    }
    if (closeError != 0) {
        failedStep_ = Step::write;
        return closeError;
    }
    if (const int error = syncFolder(); error != 0) {
        failedStep_ = Step::syncFolder;
        return error;
    }
    return 0;
}

// After the rename, so that the new file is never more open than 0600 while it has a name nobody
// expects. Owner and mode are carried only where that cannot open the file to anyone the old one
// did not admit.
int AtomicFile::applyAccess(const struct stat* old, int oldPath) {
    const int fd = fd_.get();
    if (old == nullptr) {
        const mode_t mode = access_ == NewFileAccess::ownerOnly ? 0600 : creationMode();
        return mode == 0600 || ::fchmod(fd, mode) == 0 ? 0 : errno;
    }
    // Root keeps a user's file that user's where nobody but that user or root could have put it
    // there: in the user's own folder, or one only its owner may add to. Anywhere else handing the
    // file over could hand the content to whoever planted it.
    const struct stat& folder = target_.folderInfo;
    const bool ownersFolder = old->st_uid == folder.st_uid || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const bool handOver = old->st_uid != ::geteuid() && ::geteuid() == 0 && ownersFolder;
    // A refused chown leaves the file ours: the mode below follows whoever owns it now.
    [[maybe_unused]] const int chowned = ::fchown(fd, handOver ? old->st_uid : static_cast<uid_t>(-1), old->st_gid);
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
        return errno;

    mode_t mode = old->st_mode & 07777;
    if (now.st_uid != old->st_uid || now.st_gid != old->st_gid)
        mode &= ~(S_ISUID | S_ISGID);
    if (now.st_gid != old->st_gid)
        mode &= ~S_IRWXG; // the group bits were meant for another group
    if (copyExtendedAttributes(procPathOf(oldPath).c_str(), fd) != 0)
        mode &= ~(S_IRWXG | S_IRWXO); // an ACL that narrowed those bits may not have come along
    // After the ACL: the group bits are its mask, as they were the old file's.
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// The rename is durable only once the folder itself is on disk.
int AtomicFile::syncFolder() noexcept {
    const UniqueFd folder(::openat(target_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int error = !folder.valid() || ::fsync(folder.get()) != 0 ? errno : 0;
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

int refusedReplacement(const char* path) noexcept {
    if (::access(path, F_OK) != 0)
        return 0;
    return ::access(path, W_OK) == 0 ? 0 : errno;
}

} // namespace orvantel::codec
