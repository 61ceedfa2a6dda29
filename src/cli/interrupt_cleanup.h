#pragma once

#include "codec/atomic_file.h"

#include <termios.h>

namespace orvantel::cli {

// A terminating signal (Ctrl-C, kill, hang-up, exceeded file size limit, a mapped input cut short)
// must not leave the terminal without echo or a temporary output file behind. The handler undoes
// what is registered here, then lets the signal take its default course. Signals that were ignored when kryp started
// stay ignored (nohup, or a caller that wants EFBIG instead of SIGXFSZ).
void installInterruptCleanup();

// The terminal whose settings the handler puts back; pass nullptr to clear.
void registerTerminalToRestore(int fd, const termios* original) noexcept;

// The save whose staging name the handler removes while it holds one; pass nullptr to clear.
void registerStagingFile(const codec::AtomicFile* file) noexcept;

} // namespace orvantel::cli
