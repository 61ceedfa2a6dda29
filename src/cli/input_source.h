#pragma once

#include "cli/file_mapping.h"
#include "codec/secure_buffer.h"
#include "codec/unique_fd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvantel::cli {

// The file named on the command line, or standard input. Opened at construction, before the
// password is asked, so a wrong path is reported first.
class InputSource {
public:
    explicit InputSource(const std::optional<std::string>& path);

    const std::string& name() const noexcept { return name_; }

    // Everything from the current position to the end, for a caller that reads it from start to
    // end, once or more, and reports with dropConsumed() how far it got. A regular file is mapped
    // and stays resident only a window at a time; anything else (a pipe, a terminal) is read into
    // a buffer that is wiped on release. Throws CliFailure.
    std::span<const std::uint8_t> loadForPasses();

    // loadForPasses() of a copy that no other process can change, for passes that must all read
    // the same bytes: a regular file is first copied, in the kernel, to an unnamed file in the
    // temporary folder. Throws CliFailure.
    std::span<const std::uint8_t> loadPrivateForPasses();

    // Drops what loadForPasses() returned, as soon as the caller no longer needs it.
    void release() noexcept;

    void dropConsumed(std::size_t consumed) noexcept { mapping_.follow(mappedAt_ + consumed); }

    // The opened file, or standard input's descriptor.
    int fd() const noexcept { return owned_.valid() ? owned_.get() : 0; }

    // The path given on the command line; absent for standard input.
    const std::optional<std::string>& path() const noexcept { return path_; }

private:
    std::optional<std::string> path_;

    codec::UniqueFd owned_;
    std::string name_;
    FileMapping mapping_;
    std::size_t mappedAt_ = 0; // where load()'s bytes start in the mapping
    codec::SecureBytes buffer_;
};

} // namespace orvantel::cli
