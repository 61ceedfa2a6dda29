#pragma once

#include "codec/secure_buffer.h"

#include <cstdint>
#include <span>
#include <string>

namespace orvantel::cli {

// Reads fd to its end into a buffer that is wiped when it dies (the input may be plaintext). A
// regular file is read into one buffer of its size; a pipe grows the buffer geometrically.
// `name` appears in the error message. Throws CliFailure.
codec::SecureBytes readWhole(int fd, const std::string& name);

} // namespace orvantel::cli
