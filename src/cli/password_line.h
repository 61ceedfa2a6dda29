#pragma once

#include "codec/secure_buffer.h"

#include <cstddef>
#include <optional>
#include <string>

namespace orvantel::cli {

// Reads the first line of fd the way gpg reads a passphrase file: everything up to the first "\n",
// without the "\n" and without a "\r" right before it. Reads one byte at a time so that nothing
// after the line is consumed: with --password-fd 0 the document can follow the password on stdin.
// Returns nullopt when fd ends before giving a single byte (no line at all, not an empty one).
// `name` appears in the error message. Throws CliFailure on a read error, and (a usage error) on a
// line longer than maxPasswordLine: a source without a line break (/dev/zero) would otherwise be
// read for ever into memory.
inline constexpr std::size_t maxPasswordLine = std::size_t{64} << 10;
std::optional<codec::SecureBytes> readPasswordLine(int fd, const std::string& name);

} // namespace orvantel::cli
