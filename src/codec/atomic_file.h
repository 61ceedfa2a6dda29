#pragma once

#include "codec/unique_fd.h"
#include "codec/write_target.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace orvantel::codec {

// The one rule, the editor's and kryp's, for replacing a file that exists: one the caller may not
// write to (its owner made it read-only, a read-only mount) stays as it is, though its folder would
// allow the replacement. Returns access()'s errno for writing, or 0 when nothing stands at `path`
// or it may be written.
[[nodiscard]] int refusedReplacement(const char* path) noexcept;

// Replaces a regular file so that readers see either the old content or the complete new one, and
// so that no other user can turn the save against its user, even in a folder others may write to.
//
// The new content goes to an unnamed file (mode 0600) in the target's folder, written in pieces;
// nothing is visible under any name until commit(). commit() syncs it, links it under a hidden
// staging name beside the target and renames that over the target, with signals held off between
// the two so that only SIGKILL or a crash can leave the staging name behind. Only then does the
// file get the old file's mode, its owner where that cannot hand the content to anyone new, and
// its extended attributes, the POSIX ACL included; where the ACL cannot be carried, group and
// others get nothing. A new file gets 0666 & ~umask, or 0600 for plaintext.
//
// The staging name is ".<name>.saving" (shortened, with a hash of the name, for names near
// NAME_MAX). A save holds a lock on its file from the start, so the next save recognises a file
// under that name as a leftover of its own user's killed save (a regular file of this user, one
// link, no lock) and replaces it. Anything else there (another user's file, a folder, a link, a
// FIFO, a save in progress) is left alone and a name with a random part is used instead; every
// commit clears such names that its own user's killed saves left, by the same rule.
//
// Symbolic links are followed only where the kernel would follow them for this user (see
// resolveWriteTarget); the file they lead to is replaced, the link stays. A target that is not a
// regular file, or another user's file planted in a sticky shared folder, is refused.
// Where the filesystem has no unnamed files, the staging file is named from the start.
// Dropped without commit(), everything this created is removed and the target is untouched.
// Functions return 0 or the errno of the step that failed.
class AtomicFile {
public:
    enum class Step { none, open, permissions, write, replace, syncFolder };
    // The mode of a file that does not exist yet: plaintext is for its owner alone.
    enum class NewFileAccess { followUmask, ownerOnly };

    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    [[nodiscard]] int open(const std::string& target, NewFileAccess access = NewFileAccess::followUmask);
    [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] int commit();
    void discard() noexcept;

    Step failedStep() const noexcept { return failedStep_; }

    // Whether what is written shows under a name before commit(): only on a filesystem without
    // unnamed files, where the staging file is named from the start.
    bool stagingHasName() const noexcept { return named_.load(); }

    // For a signal handler (async-signal-safe): removes the staging name if this save holds one at
    // the moment and it still names this save's file. Only the fallback for filesystems without
    // unnamed files holds a name for longer than commit()'s last step, where signals are held off.
    void removeStagingNameNow() const noexcept;

private:
    [[nodiscard]] int fail(Step step, int error) noexcept;
    [[nodiscard]] int openNamed();
    [[nodiscard]] int linkStaging();
    [[nodiscard]] int applyAccess(const struct stat* old, int oldPath);
    [[nodiscard]] int syncFolder() noexcept;

    WriteTarget target_;
    NewFileAccess access_ = NewFileAccess::followUmask;
    UniqueFd fd_;
    std::string stagingName_;        // in target_.folder, while named_
    std::atomic<bool> named_{false}; // the staging name is ours and must go if we fail
    Step failedStep_ = Step::none;
    std::uint64_t written_ = 0;    // bytes written so far
    std::uint64_t sentToDisk_ = 0; // of which the disk was asked to take the first
};

} // namespace orvantel::codec
