#pragma once

#include "codec/codec_error.h"
#include "codec/document_crypto.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orvantel::codec::detail {

// Appends the sealed box (nonce, ciphertext, tag) to out, so that a container is built without
// copying its ciphertext a second time; reserve room first. Returns the error, if any.
std::optional<CodecError> sealAppend(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, nonceLength> nonce, Bytes& out);

// Seals plaintext and hands the sealed box (nonce, ciphertext, tag) to emit in consecutive pieces
// of at most a few hundred KiB, the last one flagged; emit returns false to stop, which gives
// std::nullopt with nothing more emitted. Returns the cipher's error, if any.
using SealedPieceSink = std::function<bool(std::span<const std::uint8_t> piece, bool last)>;
std::optional<CodecError> sealInPieces(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t, nonceLength> nonce, const SealedPieceSink& emit);

} // namespace orvantel::codec::detail
