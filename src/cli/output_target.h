#pragma once

#include "cli/atomic_file_writer.h"
#include "cli/unique_fd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvantel::cli {

// Where a result goes: standard output; a FIFO or device named by -o (/dev/stdout, a named pipe),
// which is written in place because it cannot be replaced; or a file, replaced atomically.
// Prepared before the password is asked; nothing reaches a file until commit().
class OutputTarget {
public:
    explicit OutputTarget(const std::optional<std::string>& path);

    void write(std::span<const std::uint8_t> bytes);
    void commit();

    // True when nothing written shows anywhere, under any name, before commit(): a file replaced
    // through an unnamed staging file. A stream, or a staging file that has a name, shows it.
    bool holdsBackUntilCommit() const;

private:
    std::optional<AtomicFileWriter> file_;
    UniqueFd stream_; // invalid: standard output
    std::string streamName_ = "standard output";
};

} // namespace orvantel::cli
