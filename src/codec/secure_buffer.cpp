/*
 * Clears memory through OpenSSL, skipping the call for a null or empty range.
 */
#include "codec/secure_buffer.h"

#include <openssl/crypto.h>

namespace orvantel::codec {

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0)
        OPENSSL_cleanse(data, size);
}

} // namespace orvantel::codec
