#pragma once

#include "cli/atomic_file_writer.h"
#include "codec/unique_fd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvantel::cli {

// Where a result goes: standard output; a FIFO or device named by -o (/dev/stdout, a named pipe),
// which is written in place because it cannot be replaced, but only where the kernel would let an
// O_CREAT open write to it, and only if it has a reader already; or a file, replaced atomically.
// Links are followed as codec::resolveWriteTarget does. A new file gets `access`. Prepared before
// the password is asked; nothing reaches a file until commit().
class OutputTarget {
public:
    OutputTarget(const std::optional<std::string>& path, codec::AtomicFile::NewFileAccess access);

    void write(std::span<const std::uint8_t> bytes);
    void commit();

    // True when nothing written shows anywhere, under any name, before commit(): a file replaced
    // through an unnamed staging file. A stream, or a staging file that has a name, shows it.
    bool holdsBackUntilCommit() const;

private:
    std::optional<AtomicFileWriter> file_;
    codec::UniqueFd stream_; // invalid: standard output
    std::string streamName_ = "standard output";
};

} // namespace orvantel::cli
