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
CodecError textLengthMismatchError()
{
    return CodecError{"", -1, "The text to encrypt differs in length from the one announced"};
}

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
    DocumentEncryptor encryptor(text.size(), password, sink);
    if (auto error = encryptor.write(bytesOf(text)))
        return error;
    return encryptor.finish();
}

// A container up to compressionThreshold is written as base64 of itself, so its text is gathered
// (at most a few hundred bytes) and the container sealed whole; a longer one is compressed, and
// its header, nonce, ciphertext and tag stream through the file encoder as they are made.
struct DocumentEncryptor::State {
    std::size_t textLength;
    std::size_t received = 0;
    FileSink sink;
    std::optional<CodecError> error;
    bool finished = false;
    SecureBytes key;
    std::array<std::uint8_t, headerLength> header{};
    Nonce nonce{};
    SecureBytes gathered;                          // short containers
    std::unique_ptr<detail::FileEncoder> encoder;  // long ones; too large for the stack
    std::unique_ptr<detail::PieceSealer> sealer;
    Bytes ciphertext;                              // public: no wiping needed

    bool compressed() const { return headerLength + minimumSealedBoxLength + textLength > compressionThreshold; }

    void start(std::string_view password, std::span<const std::uint8_t, saltLength> salt,
               std::span<const std::uint8_t, nonceLength> saveNonce)
    {
        const auto passwordBytes = bytesOf(password);
        key = deriveDocumentKey(passwordBytes, salt);
        const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
        std::copy(containerMagic.begin(), containerMagic.end(), header.begin());
        std::copy(salt.begin(), salt.end(), header.begin() + saltOffset);
        std::copy(verifier.begin(), verifier.end(), header.begin() + verifierOffset);
        std::copy(saveNonce.begin(), saveNonce.end(), nonce.begin());
        if (!compressed()) {
            gathered.reserve(textLength);
            return;
        }
        encoder = std::make_unique<detail::FileEncoder>(headerLength + minimumSealedBoxLength + textLength, sink);
        sealer = std::make_unique<detail::PieceSealer>(key, nonce);
        if (!sealer->ok()) {
            error = cryptoError(cipherFailure);
            return;
        }
        error = encoder->feed(header, false);
        if (!error)
            error = encoder->feed(nonce, false);
    }
};

DocumentEncryptor::DocumentEncryptor(std::size_t textLength, std::string_view password, FileSink sink)
    : state_(std::make_unique<State>())
{
    state_->textLength = textLength;
    state_->sink = std::move(sink);
    const auto drawn = drawSaveRandomness();
    if (!drawn) {
        state_->error = drawn.error();
        return;
    }
    state_->start(password, drawn.value().salt, drawn.value().nonce);
}

DocumentEncryptor::DocumentEncryptor(std::size_t textLength, std::string_view password,
                                     std::span<const std::uint8_t, saltLength> salt,
                                     std::span<const std::uint8_t, nonceLength> nonce, FileSink sink)
    : state_(std::make_unique<State>())
{
    state_->textLength = textLength;
    state_->sink = std::move(sink);
    state_->start(password, salt, nonce);
}

DocumentEncryptor::~DocumentEncryptor() = default;

std::optional<CodecError> DocumentEncryptor::write(std::span<const std::uint8_t> text)
{
    State& s = *state_;
    if (s.error)
        return s.error;
    if (s.finished || text.size() > s.textLength - s.received)
        return s.error = textLengthMismatchError();
    s.received += text.size();
    if (!s.compressed()) {
        s.gathered.insert(s.gathered.end(), text.begin(), text.end());
        return std::nullopt;
    }
    constexpr std::size_t pieceLength = detail::FileEncoder::scratchBytes;
    for (std::size_t done = 0; done < text.size() && !s.error;) {
        const std::size_t piece = std::min(text.size() - done, pieceLength);
        s.ciphertext.resize(std::max(s.ciphertext.size(), piece));
        if (!s.sealer->seal(text.subspan(done, piece), s.ciphertext.data()))
            return s.error = cryptoError(cipherFailure);
        s.error = s.encoder->feed(std::span(s.ciphertext.data(), piece), false);
        done += piece;
    }
    return s.error;
}

std::optional<CodecError> DocumentEncryptor::finish()
{
    State& s = *state_;
    if (s.error)
        return s.error;
    if (s.finished || s.received != s.textLength)
        return s.error = textLengthMismatchError();
    s.finished = true;
    if (!s.compressed()) {
        Bytes container(s.header.begin(), s.header.end());
        container.reserve(headerLength + minimumSealedBoxLength + s.textLength);
        if (auto error = detail::sealAppend(s.gathered, s.key, s.nonce, container))
            return s.error = std::move(error);
        return s.error = encodeEncryptedFileTo(container, s.sink);
    }
    std::array<std::uint8_t, tagLength> tag;
    if (!s.sealer->finish(tag))
        return s.error = cryptoError(cipherFailure);
    return s.error = s.encoder->feed(tag, true);
}

namespace detail {

std::optional<CodecError> encryptDocumentToWith(std::string_view text, std::string_view password,
                                                std::span<const std::uint8_t, saltLength> salt,
                                                std::span<const std::uint8_t, nonceLength> nonce, const FileSink& sink)
{
    DocumentEncryptor encryptor(text.size(), password, salt, nonce, sink);
    if (auto error = encryptor.write(bytesOf(text)))
        return error;
    return encryptor.finish();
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
