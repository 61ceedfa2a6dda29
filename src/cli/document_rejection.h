#pragma once

#include "codec/codec_error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvantel::cli {

// The codec's description of an error as kryp words its messages: in lower case, but for a word
// that is capitals throughout (an acronym). The codec keeps its own words for the editor.
std::string reasonOf(const codec::CodecError& error);

// Throws CliFailure (rejected document) for a file the codec refused, naming the file. When the
// bytes show a mistake users make, the message says so: a text file that was never encrypted, or
// a document an editor saved with a line break at its end, which is refused (the format is one
// line) but gets a hint on how to remove the break. `path` is the file given on the command line,
// absent for standard input; `name` is how messages show it.
[[noreturn]] void rejectDocument(const std::string& name, const std::optional<std::string>& path,
                                 const codec::CodecError& error, std::span<const std::uint8_t> fileBytes);

} // namespace orvantel::cli
