#pragma once

#include "codec/atomic_file.h"

#include <cstdint>
#include <span>
#include <string>

namespace orvantel::cli {

// Replaces a file so that readers see either the old content or the complete new one, never a
// mixture (see codec::AtomicFile). Dropped without commit(), nothing it made is left and the
// target is untouched; a terminating signal removes the staging name too. An existing target keeps
// its permission bits where that cannot widen access (and its owner where that is safe); a
// symbolic link is written through, not replaced, where the kernel would follow it. Hard links to
// the old file keep the old content. All failures throw CliFailure.
class AtomicFileWriter {
public:
    // Opens the new file at once, so a target that cannot be written is reported before any work
    // (or password prompt) is spent on it.
    AtomicFileWriter(const std::string& target, codec::AtomicFile::NewFileAccess access);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    void write(std::span<const std::uint8_t> bytes);
    void commit();

    // True when the staging name exists: the filesystem has no unnamed files (or a killed run
    // left one), so what is written is visible under that name before commit.
    bool stagingHasName() const;

private:
    [[noreturn]] void failAt(int error);

    std::string shownName_; // as the user wrote it
    codec::AtomicFile file_;
};

} // namespace orvantel::cli
