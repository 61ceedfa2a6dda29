#include "codec/base64_p.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/document_crypto_p.h"
#include "codec/file_encoder_p.h"
#include "codec/raw_deflate_p.h"
#include "codec/utf8_validation.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>

namespace orvantel::codec {

namespace {

constexpr std::size_t saltOffset = containerMagic.size();
constexpr std::size_t verifierOffset = saltOffset + saltLength;
constexpr std::size_t pieceLength = detail::FileEncoder::scratchBytes;

// The container as it arrives: the header is checked as soon as it is complete, and the sealed
// box is decrypted as it comes, its last tagLength bytes always held back as the possible tag.
class ContainerReader {
public:
    ContainerReader(std::string_view password, const FileSink& sink) : password_(password), sink_(sink) {}

    // False once the container is known to be refused; error() tells why.
    bool feed(std::span<const std::uint8_t> bytes) {
        if (error_)
            return false;
        while (!bytes.empty() && headerHave_ < headerLength) {
            const std::size_t take = std::min(bytes.size(), headerLength - headerHave_);
            std::copy_n(bytes.begin(), take, header_.begin() + headerHave_);
            headerHave_ += take;
            bytes = bytes.subspan(take);
            if (headerHave_ >= containerMagic.size()
                && !std::equal(containerMagic.begin(), containerMagic.end(), header_.begin()))
                return fail(invalidFileFormatError());
            if (headerHave_ == headerLength && !checkHeader())
                return false;
        }
        while (!bytes.empty() && nonceHave_ < nonceLength) {
            const std::size_t take = std::min(bytes.size(), nonceLength - nonceHave_);
            std::copy_n(bytes.begin(), take, nonce_.begin() + nonceHave_);
            nonceHave_ += take;
            bytes = bytes.subspan(take);
            if (nonceHave_ == nonceLength) {
                opener_ = std::make_unique<detail::PieceOpener>(key_, nonce_);
                if (!opener_->ok())
                    return fail(cryptoError(cipherFailure));
            }
        }
        if (bytes.empty())
            return true;
        // Of the held bytes and these, all but the last tagLength are ciphertext.
        const std::size_t total = held_ + bytes.size();
        if (total <= tagLength) {
            std::copy(bytes.begin(), bytes.end(), tail_.begin() + held_);
            held_ = total;
            return true;
        }
        const std::size_t fromHeld = std::min(held_, total - tagLength);
        if (!open(std::span(tail_.data(), fromHeld)))
            return false;
        std::copy(tail_.begin() + fromHeld, tail_.begin() + held_, tail_.begin());
        held_ -= fromHeld;
        const std::size_t fromBytes = total - tagLength - fromHeld;
        if (!open(bytes.first(fromBytes)))
            return false;
        bytes = bytes.subspan(fromBytes);
        std::copy(bytes.begin(), bytes.end(), tail_.begin() + held_);
        held_ += bytes.size();
        return true;
    }

    // The verdict on the whole container, once it has all arrived.
    std::optional<CodecError> finish() {
        if (error_)
            return error_;
        if (headerHave_ < headerLength)
            return invalidFileFormatError();
        if (nonceHave_ < nonceLength || held_ < tagLength)
            return cryptoError(incorrectParameterSize);
        if (!opener_->finish(std::span<const std::uint8_t, tagLength>(tail_.data(), tagLength)))
            return cryptoError(authenticationFailure);
        if (!utf8_.finish())
            return undecodableTextError();
        return std::nullopt;
    }

    const std::optional<CodecError>& error() const { return error_; }

private:
    bool fail(CodecError error) {
        error_ = std::move(error);
        return false;
    }

    bool checkHeader() {
        const auto passwordBytes = std::span(reinterpret_cast<const std::uint8_t*>(password_.data()), password_.size());
        const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
        if (CRYPTO_memcmp(verifier.data(), header_.data() + verifierOffset, verifierLength) != 0)
            return fail(incorrectPasswordError());
        key_ = deriveDocumentKey(passwordBytes,
                                 std::span<const std::uint8_t, saltLength>(header_.data() + saltOffset, saltLength));
        return true;
    }

    bool open(std::span<const std::uint8_t> ciphertext) {
        for (std::size_t done = 0; done < ciphertext.size();) {
            const std::size_t piece = std::min(ciphertext.size() - done, pieceLength);
            plaintext_.resize(std::max(plaintext_.size(), piece));
            if (!opener_->open(ciphertext.subspan(done, piece), plaintext_.data()))
                return fail(cryptoError(cipherFailure));
            const std::span<const std::uint8_t> text(plaintext_.data(), piece);
            utf8_.feed(text); // judged at the end, after the tag
            if (!sink_(text))
                return fail(sinkFailedError());
            done += piece;
        }
        return true;
    }

    std::string_view password_;
    const FileSink& sink_;
    std::array<std::uint8_t, headerLength> header_{};
    std::size_t headerHave_ = 0;
    Nonce nonce_{};
    std::size_t nonceHave_ = 0;
    SecureBytes key_;
    std::unique_ptr<detail::PieceOpener> opener_;
    std::array<std::uint8_t, tagLength> tail_{};
    std::size_t held_ = 0;
    SecureBytes plaintext_;
    Utf8Stream utf8_;
    std::optional<CodecError> error_;
};

} // namespace

// The file is base64-decoded a piece at a time; the payload goes to the reader as it stands when
// it starts like a container (DEFLATE cannot start with that byte, so the whole-buffer decoder
// would also fail to inflate it), and through the inflater otherwise. An invalid base64 anywhere
// outranks every other failure, as it does for the whole-buffer decoder, so the rest of the file
// is still checked as base64 after the reader has refused the container.
std::optional<CodecError> decryptEncryptedFileTo(std::span<const std::uint8_t> fileBytes, std::string_view password,
                                                 const FileSink& sink,
                                                 const std::function<void(std::size_t)>& consumed) {
    const std::string_view text(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size());
    if (text.size() % 4 != 0)
        return base64DecodingFailedError();
    ContainerReader reader(password, sink);
    std::optional<CodecError> refused;
    enum class Payload { unknown, container, compressed } payload = Payload::unknown;
    auto room = std::make_unique<std::array<std::uint8_t, pieceLength>>();
    // A refused container does not stop the inflation: a payload that is not one complete stream
    // is no container at all, which outranks what the reader found in its first part.
    detail::BoundedInflater inflater(detail::base64DecodedLength(text), *room,
                                     [&reader](std::span<const std::uint8_t> out) {
                                         if (!reader.error())
                                             reader.feed(out);
                                         return true;
                                     });
    constexpr std::size_t characters = detail::FileEncoder::scratchCharacters;
    auto decoded = std::make_unique<std::array<std::uint8_t, characters / 4 * 3>>();
    for (std::size_t at = 0; at < text.size(); at += characters) {
        const std::string_view piece = text.substr(at, characters);
        const bool last = at + piece.size() == text.size();
        const bool ok = last ? detail::decodeBase64Into(piece, decoded->data())
                             : detail::decodeBase64Quanta(piece, decoded->data());
        if (!ok)
            return base64DecodingFailedError();
        if (!refused) {
            const std::span<const std::uint8_t> bytes(decoded->data(),
                                                      last ? detail::base64DecodedLength(piece) : piece.size() / 4 * 3);
            if (payload == Payload::unknown && !bytes.empty())
                payload = bytes.front() == containerMagic.front() ? Payload::container : Payload::compressed;
            if (payload == Payload::container && !reader.feed(bytes))
                refused = reader.error();
            else if (payload == Payload::compressed && !inflater.feed(bytes, last))
                refused = invalidFileFormatError();
        }
        if (consumed)
            consumed(at + piece.size());
    }
    if (refused)
        return refused;
    return reader.finish();
}

} // namespace orvantel::codec
