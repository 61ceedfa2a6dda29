#include "codec/document_codec.h"
#include "codec/document_crypto_p.h"
#include "codec/file_encoder_p.h"
#include "codec/large_buffer_p.h"
#include "codec/utf8_validation.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace orvantel::codec {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

CodecError decryptionError(int code, const char* description)
{
    return CodecError{std::string(decryptionErrorDomain), code, description};
}

constexpr std::size_t saltOffset = containerMagic.size();
constexpr std::size_t verifierOffset = saltOffset + saltLength;

} // namespace

CodecError invalidFileFormatError() { return decryptionError(1, "Invalid file format"); }
CodecError incorrectPasswordError() { return decryptionError(2, "Incorrect password"); }
CodecError undecodableTextError() { return decryptionError(3, "Unable to decode decrypted data"); }
CodecError compressionFailedError() { return CodecError{"", -1, "Compression failed"}; }
CodecError base64DecodingFailedError() { return CodecError{"", -1, "Failed to decode base64 content"}; }
CodecError sinkFailedError() { return CodecError{"", -1, "Writing the encoded file failed"}; }

namespace {

// The salt and the nonce of one save, drawn afresh every time.
struct SaveRandomness {
    Salt salt;
    Nonce nonce;
};

Result<SaveRandomness> drawSaveRandomness()
{
    auto bytes = randomBytes(saltLength + nonceLength);
    if (!bytes)
        return bytes.error();
    SaveRandomness drawn;
    std::copy_n(bytes.value().begin(), saltLength, drawn.salt.begin());
    std::copy_n(bytes.value().begin() + saltLength, nonceLength, drawn.nonce.begin());
    return drawn;
}

} // namespace

Result<Bytes> encryptDocument(std::string_view text, std::string_view password)
{
    const auto drawn = drawSaveRandomness();
    if (!drawn)
        return drawn.error();
    return detail::encryptDocumentWith(text, password, drawn.value().salt, drawn.value().nonce);
}

namespace {

// Checks magic and verifier; the key for the sealed box, or the error.
Result<SecureBytes> keyForContainer(std::span<const std::uint8_t> container, std::string_view password)
{
    if (container.size() < containerMagic.size()
        || !std::equal(containerMagic.begin(), containerMagic.end(), container.begin()))
        return invalidFileFormatError();
    // With the magic but without room for salt and verifier there is nothing to split off.
    if (container.size() < headerLength)
        return invalidFileFormatError();

    const auto passwordBytes = bytesOf(password);
    const auto salt = container.subspan<saltOffset, saltLength>();
    const auto storedVerifier = container.subspan<verifierOffset, verifierLength>();

    SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
    if (CRYPTO_memcmp(verifier.data(), storedVerifier.data(), verifierLength) != 0)
        return incorrectPasswordError();
    return key;
}

} // namespace

Result<SecureBytes> decryptDocument(std::span<const std::uint8_t> container, std::string_view password)
{
    const auto key = keyForContainer(container, password);
    if (!key)
        return key.error();
    auto plaintext = openPayload(container.subspan(headerLength), key.value());
    if (!plaintext)
        return plaintext.error();
    if (!isValidUtf8(plaintext.value()))
        return undecodableTextError();
    return std::move(plaintext).value();
}

Result<std::span<std::uint8_t>> decryptDocumentInPlace(std::span<std::uint8_t> container, std::string_view password)
{
    const auto key = keyForContainer(container, password);
    if (!key)
        return key.error();
    auto plaintext = openPayloadInPlace(container.subspan(headerLength), key.value());
    if (!plaintext)
        return plaintext.error();
    if (!isValidUtf8(plaintext.value())) {
        wipe(plaintext.value().data(), plaintext.value().size());
        return undecodableTextError();
    }
    return plaintext.value();
}

std::optional<CodecError> encryptDocumentTo(std::string_view text, std::string_view password, const FileSink& sink)
{
    const auto drawn = drawSaveRandomness();
    if (!drawn)
        return drawn.error();
    return detail::encryptDocumentToWith(text, password, drawn.value().salt, drawn.value().nonce, sink);
}

namespace detail {

std::optional<CodecError> encryptDocumentToWith(std::string_view text, std::string_view password,
                                                std::span<const std::uint8_t, saltLength> salt,
                                                std::span<const std::uint8_t, nonceLength> nonce, const FileSink& sink)
{
    const std::size_t containerSize = headerLength + minimumSealedBoxLength + text.size();
    if (containerSize <= compressionThreshold) {
        auto container = encryptDocumentWith(text, password, salt, nonce);
        if (!container)
            return container.error();
        return encodeEncryptedFileTo(container.value(), sink);
    }

    const auto passwordBytes = bytesOf(password);
    const SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
    std::array<std::uint8_t, headerLength> header;
    std::copy(containerMagic.begin(), containerMagic.end(), header.begin());
    std::copy(salt.begin(), salt.end(), header.begin() + saltOffset);
    std::copy(verifier.begin(), verifier.end(), header.begin() + verifierOffset);

    auto encoder = std::make_unique<FileEncoder>(containerSize, sink); // too large for the stack
    std::optional<CodecError> encodingError = encoder->feed(header, false);
    if (encodingError)
        return encodingError;
    const auto sealingError = sealInPieces(bytesOf(text), key, nonce, [&](std::span<const std::uint8_t> piece, bool last) {
        encodingError = encoder->feed(piece, last);
        return !encodingError;
    });
    if (sealingError)
        return sealingError;
    return encodingError;
}

Result<Bytes> encryptDocumentWith(std::string_view text, std::string_view password,
                                  std::span<const std::uint8_t, saltLength> salt,
                                  std::span<const std::uint8_t, nonceLength> nonce)
{
    const auto passwordBytes = bytesOf(password);
    const SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);

    Bytes container;
    detail::reservePopulated(container, headerLength + minimumSealedBoxLength + text.size());
    container.insert(container.end(), containerMagic.begin(), containerMagic.end());
    container.insert(container.end(), salt.begin(), salt.end());
    container.insert(container.end(), verifier.begin(), verifier.end());
    if (auto error = sealAppend(bytesOf(text), key, nonce, container))
        return std::move(*error);
    return container;
}

} // namespace detail

} // namespace orvantel::codec
