#pragma once

#include "cli/command_line.h"
#include "codec/secure_buffer.h"

namespace orvantel::cli {

enum class PasswordUse {
    openExisting, // decrypt, check: asked once, taken as given
    protectNew,   // encrypt: asked twice on the terminal, and must be one the editor can type
};

// The password from the terminal, a file or a descriptor. Throws CliFailure.
codec::SecureBytes obtainPassword(const PasswordSource& source, PasswordUse use);

} // namespace orvantel::cli
