#pragma once

#include "codec/secure_buffer.h"

#include <string_view>

namespace orvantel::cli {

// Asks for a password on the controlling terminal (/dev/tty, whatever stdin and stdout are) with
// echo off, and puts the terminal's settings back on return, on an exception and on a terminating
// signal. Throws CliFailure when there is no terminal or the user ends input without a line.
codec::SecureBytes askPasswordOnTerminal(std::string_view prompt);

} // namespace orvantel::cli
