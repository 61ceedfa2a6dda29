#pragma once

#include "codec/document_codec.h"

#include <memory>

namespace orvantel::codec {
class BackgroundEncryptor;
}

namespace orvantel::codec::detail {

// Encryptors with a caller-chosen salt and nonce, for tests only.
struct ChosenRandomness {
    std::span<const std::uint8_t, saltLength> salt;
    std::span<const std::uint8_t, nonceLength> nonce;

    std::unique_ptr<DocumentEncryptor> encryptor(std::string_view password, FileSink sink) const;
    std::unique_ptr<BackgroundEncryptor> backgroundEncryptor(std::string_view password, FileSink sink) const;
};

// encryptDocument with a caller-chosen salt and nonce, for known-answer tests only.
Result<Bytes> encryptDocumentWith(std::string_view text, std::string_view password,
                                  std::span<const std::uint8_t, saltLength> salt,
                                  std::span<const std::uint8_t, nonceLength> nonce);
// encryptDocumentTo with a caller-chosen salt and nonce, for tests only.
std::optional<CodecError> encryptDocumentToWith(std::string_view text, std::string_view password,
                                                std::span<const std::uint8_t, saltLength> salt,
                                                std::span<const std::uint8_t, nonceLength> nonce, const FileSink& sink);

} // namespace orvantel::codec::detail
