#pragma once

#include "cli/unique_fd.h"

#include <cstdint>
#include <span>
#include <string>

namespace orvantel::cli {

// Replaces a file so that readers see either the old content or the complete new one, never a
// mixture: a temporary file in the target's folder is written, synced and renamed over the
// target, then the folder is synced. Dropped without commit(), the temporary file is removed and
// the target is untouched. An existing target keeps its permission bits (and its owner where the
// process may set it); a symbolic link is written through, not replaced. Hard links to the old
// file keep the old content. All failures throw CliFailure.
class AtomicFileWriter {
public:
    // Creates the temporary file at once, so a target that cannot be written is reported before
    // any work (or password prompt) is spent on it.
    explicit AtomicFileWriter(const std::string& target);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    void write(std::span<const std::uint8_t> bytes);
    void commit();

private:
    // Removes the temporary file when dropped, also when the constructor throws half way.
    class TemporaryName {
    public:
        TemporaryName() = default;
        TemporaryName(const TemporaryName&) = delete;
        TemporaryName& operator=(const TemporaryName&) = delete;
        ~TemporaryName();

        void adopt(std::string path);
        void release() noexcept; // the file was renamed; nothing to remove
        const std::string& path() const noexcept { return path_; }

    private:
        std::string path_;
    };

    std::string shownName_;  // as the user wrote it
    std::string targetPath_; // after following a symbolic link
    std::string folderPath_;
    TemporaryName temporary_;
    UniqueFd file_; // declared after temporary_, so it is closed before the name is removed
};

} // namespace orvantel::cli
