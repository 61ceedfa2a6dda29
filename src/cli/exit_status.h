#pragma once

namespace orvantel::cli {

// What scripts can rely on: 1 means the file or the password is at fault, 2 the invocation or the system.
enum class ExitStatus : int {
    success = 0,
    rejectedDocument = 1, // wrong password or damaged file
    usageOrSystem = 2,    // bad arguments, I/O errors, unusable input
};

} // namespace orvantel::cli
