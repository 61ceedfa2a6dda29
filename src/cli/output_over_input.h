#pragma once

#include "cli/input_source.h"

#include <optional>
#include <string>

namespace orvantel::cli {

// Throws CliFailure (usage) when the output of a decrypt would be its own input file, the same
// device and inode, whatever the paths look like: `-o doc.kryp doc.kryp`, a hard link, or
// standard output opened on the input. The plaintext would replace the encrypted document.
// `output` is the -o path, absent for standard output.
void refuseOutputOverInput(const InputSource& input, const std::optional<std::string>& output);

} // namespace orvantel::cli
