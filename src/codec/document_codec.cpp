#include "codec/document_codec.h"
#include "codec/document_crypto_p.h"
#include "codec/large_buffer_p.h"
#include "codec/utf8_validation.h"

#include <openssl/crypto.h>

#include <algorithm>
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

Result<Bytes> encryptDocument(std::string_view text, std::string_view password)
{
    auto salt = randomBytes(saltLength);
    if (!salt)
        return salt.error();
    auto nonce = randomBytes(nonceLength);
    if (!nonce)
        return nonce.error();
    return detail::encryptDocumentWith(text, password, std::span<const std::uint8_t, saltLength>(salt.value()),
                                       std::span<const std::uint8_t, nonceLength>(nonce.value()));
}

Result<SecureBytes> decryptDocument(std::span<const std::uint8_t> container, std::string_view password)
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
    const auto sealedBox = container.subspan(headerLength);

    const SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
    if (CRYPTO_memcmp(verifier.data(), storedVerifier.data(), verifierLength) != 0)
        return incorrectPasswordError();

    auto plaintext = openPayload(sealedBox, key);
    if (!plaintext)
        return plaintext.error();
    if (!isValidUtf8(plaintext.value()))
        return undecodableTextError();
    return std::move(plaintext).value();
}

namespace detail {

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
