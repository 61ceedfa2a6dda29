#pragma once

#include "codec/document_codec.h"

namespace orvantel::codec::detail {

// encryptDocument with a caller-chosen salt and nonce, for known-answer tests only.
Result<Bytes> encryptDocumentWith(std::string_view text, std::string_view password,
                                  std::span<const std::uint8_t, saltLength> salt,
                                  std::span<const std::uint8_t, nonceLength> nonce);
// encryptDocumentTo with a caller-chosen salt and nonce, for tests only.
std::optional<CodecError> encryptDocumentToWith(std::string_view text, std::string_view password,
                                                std::span<const std::uint8_t, saltLength> salt,
                                                std::span<const std::uint8_t, nonceLength> nonce, const FileSink& sink);

} // namespace orvantel::codec::detail
