#pragma once

#include "codec/codec_error.h"
#include "codec/document_crypto.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvantel::codec::detail {

// Appends the sealed box (nonce, ciphertext, tag) to out, so that a container is built without
// copying its ciphertext a second time; reserve room first. Returns the error, if any.
std::optional<CodecError> sealAppend(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, nonceLength> nonce, Bytes& out);

} // namespace orvantel::codec::detail
