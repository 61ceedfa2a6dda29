#pragma once

#include "codec/codec_error.h"
#include "codec/secure_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvantel::codec {

inline constexpr std::size_t saltLength = 16;
inline constexpr std::size_t keyLength = 32;
inline constexpr std::size_t verifierLength = 32;
inline constexpr std::size_t nonceLength = 12;
inline constexpr std::size_t tagLength = 16;
inline constexpr std::size_t minimumSealedBoxLength = nonceLength + tagLength;

// Prefixed to the password before hashing it into the verifier. Part of the file format:
// changing it makes every existing document unreadable.
inline constexpr std::string_view verificationText = "OrvantelVerify/v01";
static_assert(verificationText.size() == 18);

// Errors of the cryptographic layer; the codec passes them on unchanged.
inline constexpr std::string_view cryptoErrorDomain = "Crypto";
enum CryptoErrorCode : int {
    incorrectParameterSize = 1, // sealed box shorter than nonce + tag
    authenticationFailure = 2,  // tag does not verify
    cipherFailure = 3,          // the cipher or the random generator reported an error
};

using Salt = std::array<std::uint8_t, saltLength>;
using Nonce = std::array<std::uint8_t, nonceLength>;
using PasswordVerifier = std::array<std::uint8_t, verifierLength>;

// HKDF-SHA256(ikm = password, salt, info = "", L = 32). Works for an empty password.
SecureBytes deriveDocumentKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t, saltLength> salt);

// SHA-256(verificationText || password). Independent of salt and key.
PasswordVerifier computePasswordVerifier(std::span<const std::uint8_t> password);

// nonce || ciphertext || tag, with a fresh random nonce; no additional authenticated data.
Result<Bytes> sealPayload(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key);

// Reverse of sealPayload. Never returns partially decrypted bytes.
Result<SecureBytes> openPayload(std::span<const std::uint8_t> sealedBox, std::span<const std::uint8_t> key);

// openPayload without a second buffer: the ciphertext inside sealedBox is overwritten with the
// plaintext, which the result points at. On failure every byte it held is wiped. The caller wipes
// the plaintext once done with it.
Result<std::span<std::uint8_t>> openPayloadInPlace(std::span<std::uint8_t> sealedBox,
                                                   std::span<const std::uint8_t> key);

// Cryptographically secure random bytes.
Result<Bytes> randomBytes(std::size_t count);

// The error value of the cryptographic layer for one of its codes, with its description.
CodecError cryptoError(CryptoErrorCode code);

} // namespace orvantel::codec
