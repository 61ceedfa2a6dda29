#pragma once

#include "codec/codec_error.h"
#include "codec/document_crypto.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct evp_cipher_ctx_st; // OpenSSL's EVP_CIPHER_CTX

namespace orvantel::codec::detail {

// Sealing with a caller-chosen nonce, for known-answer tests only.
Result<Bytes> sealPayloadWithNonce(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t, nonceLength> nonce);

// HKDF-SHA256 with any salt, info and output length; deriveDocumentKey is the case of an empty
// info and 32 bytes. Exposed for known-answer tests. nullopt for a length of 0 or above 255 * 32.
std::optional<SecureBytes> hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                      std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                      std::size_t length);

// Appends the sealed box (nonce, ciphertext, tag) to out, so that a container is built without
// copying its ciphertext a second time; reserve room first. Returns the error, if any.
std::optional<CodecError> sealAppend(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, nonceLength> nonce, Bytes& out);

// Seals one message a piece at a time, with the caller's nonce: each piece of plaintext gives as
// many bytes of ciphertext, and the tag comes at the end. ok() is false when OpenSSL refused the
// key or the cipher; nothing else is then of use.
class PieceSealer {
public:
    PieceSealer(std::span<const std::uint8_t> key, std::span<const std::uint8_t, nonceLength> nonce);
    ~PieceSealer();
    PieceSealer(const PieceSealer&) = delete;
    PieceSealer& operator=(const PieceSealer&) = delete;

    bool ok() const { return context_ != nullptr; }
    // Encrypts plaintext into ciphertext, which has room for as many bytes.
    [[nodiscard]] bool seal(std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext);
    [[nodiscard]] bool finish(std::span<std::uint8_t, tagLength> tag);

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context_;
};

// Opens one sealed message a piece at a time: each piece of ciphertext gives as many bytes of
// plaintext, none of them authenticated until finish() has accepted the tag.
class PieceOpener {
public:
    PieceOpener(std::span<const std::uint8_t> key, std::span<const std::uint8_t, nonceLength> nonce);
    ~PieceOpener();
    PieceOpener(const PieceOpener&) = delete;
    PieceOpener& operator=(const PieceOpener&) = delete;

    bool ok() const { return context_ != nullptr; }
    // Decrypts ciphertext into plaintext, which has room for as many bytes.
    [[nodiscard]] bool open(std::span<const std::uint8_t> ciphertext, std::uint8_t* plaintext);
    // True when the tag verifies.
    [[nodiscard]] bool finish(std::span<const std::uint8_t, tagLength> tag);

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context_;
};

} // namespace orvantel::codec::detail
