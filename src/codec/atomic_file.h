#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvantel::codec {

// Replaces a regular file so that readers see either the old content or the complete new one.
// The new content goes to an unnamed file in the target's folder (where the filesystem has none,
// straight to the staging name); on commit it is synced, given the existing target's permission
// bits (and owner where the process may set it), linked to one fixed hidden staging name beside the
// target (".<name>.saving"), renamed over the target, and the folder is synced. A staging file
// left by a process killed mid-save is therefore replaced by the next save, and no other file is
// ever removed. A symbolic link is written through, not replaced. Dropped without commit(),
// everything this created is removed and the target is untouched.
// Functions return 0 or the errno of the step that failed.
class AtomicFile {
public:
    enum class Step { none, open, permissions, write, replace, syncFolder };

    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    int open(const std::string& target);
    int write(std::span<const std::uint8_t> bytes);
    int commit();
    void discard() noexcept;

    Step failedStep() const noexcept { return failedStep_; }
    // The fixed name, so that a signal handler can remove it while it may exist.
    const std::string& stagingPath() const noexcept { return stagingPath_; }

private:
    int fail(Step step, int error) noexcept;

    std::string targetPath_; // after following a symbolic link
    std::string folderPath_;
    std::string stagingPath_;
    int fd_ = -1;
    bool stagingNamed_ = false; // the staging name is ours and must go if we fail
    Step failedStep_ = Step::none;
};

} // namespace orvantel::codec
