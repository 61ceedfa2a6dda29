#pragma once

#include "codec/secure_buffer.h"

namespace orvantel::cli {

// Tells standard error when a new password would fall quickly to offline guessing, with the same
// rating the editor shows while a password is set. Says nothing for a fair or strong one.
void warnIfWeak(const codec::SecureBytes& password);

} // namespace orvantel::cli
