#pragma once

namespace orvantel::cli {

// Ends the line when fd is a terminal, so that the shell's prompt does not follow a result that
// has no line break of its own. A file or a pipe gets nothing: there the output stays byte-exact.
void endLineOnTerminal(int fd) noexcept;

} // namespace orvantel::cli
