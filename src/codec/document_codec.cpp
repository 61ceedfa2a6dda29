/*
 * Encrypts UTF-8 text under a password into a container and opens such containers again. The
 * whole-buffer functions build or read the container in one piece, while DocumentEncryptor takes
 * the text in pieces and passes the finished file to a sink. Both ways derive the key and the
 * password verifier from the password and lay out the header alike, so their results can be read
 * by the same code. Opening goes through one shared header check before the sealed box is touched.
 * The encryptor gathers a short text first and switches once to streaming when the container would
 * pass the compression threshold; its first error is kept and ends all further work.
 */
#include "codec/document_codec.h"
#include "codec/document_codec_p.h"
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

// Gives a view, not a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

CodecError decryptionError(int code, const char* description) {
    return CodecError{std::string(decryptionErrorDomain), code, description};
}

constexpr std::size_t saltOffset = containerMagic.size();
constexpr std::size_t verifierOffset = saltOffset + saltLength;

} // namespace

CodecError invalidFileFormatError() { return decryptionError(1, "Invalid file format"); }
CodecError incorrectPasswordError() { return decryptionError(2, "Incorrect password"); }
CodecError undecodableTextError() { return decryptionError(3, "Unable to decode decrypted data"); }
// This error and the next two share an empty domain and code -1; the description alone tells them
// apart.
CodecError compressionFailedError() { return CodecError{"", -1, "Compression failed"}; }
CodecError base64DecodingFailedError() { return CodecError{"", -1, "Failed to decode base64 content"}; }
CodecError sinkFailedError() { return CodecError{"", -1, "Writing the encoded file failed"}; }

namespace {

// The salt and the nonce of one save, drawn afresh every time.
struct SaveRandomness {
    Salt salt;
    Nonce nonce;
};

// One draw covers both values and is then split, so a failing generator yields an error and never
// a salt without a nonce.
Result<SaveRandomness> drawSaveRandomness() {
    auto bytes = randomBytes(saltLength + nonceLength);
    if (!bytes)
        return bytes.error();
    SaveRandomness drawn;
    std::copy_n(bytes.value().begin(), saltLength, drawn.salt.begin());
    std::copy_n(bytes.value().begin() + saltLength, nonceLength, drawn.nonce.begin());
    return drawn;
}

} // namespace

Result<Bytes> encryptDocument(std::string_view text, std::string_view password) {
    const auto drawn = drawSaveRandomness();
    if (!drawn)
        return drawn.error();
    return detail::encryptDocumentWith(text, password, drawn.value().salt, drawn.value().nonce);
}

namespace {

// Checks magic and verifier; the key for the sealed box, or the error.
Result<SecureBytes> keyForContainer(std::span<const std::uint8_t> container, std::string_view password) {
    // The size is tested first so that the comparison cannot read past a container shorter than
    // the magic; an empty one is refused here too.
    if (container.size() < containerMagic.size()
        || !std::equal(containerMagic.begin(), containerMagic.end(), container.begin()))
        return invalidFileFormatError();
    // With the magic but without room for salt and verifier there is nothing to split off.
    if (container.size() < headerLength)
        return invalidFileFormatError();

    const auto passwordBytes = bytesOf(password);
    // The fixed-size subspans require the header length checked above. A container that ends right
    // after the header still passes, and openPayload has to judge what follows.
    const auto salt = container.subspan<saltOffset, saltLength>();
    const auto storedVerifier = container.subspan<verifierOffset, verifierLength>();

    SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp. A
    // mismatch is reported as a wrong password before any decryption is tried.
    if (CRYPTO_memcmp(verifier.data(), storedVerifier.data(), verifierLength) != 0)
        return incorrectPasswordError();
    return key;
}

} // namespace

Result<SecureBytes> decryptDocument(std::span<const std::uint8_t> container, std::string_view password) {
    const auto key = keyForContainer(container, password);
    if (!key)
        return key.error();
    auto plaintext = openPayload(container.subspan(headerLength), key.value());
    if (!plaintext)
        return plaintext.error();
    // The text is checked after the box has opened, so this error means that the key fitted but
    // the content is not UTF-8.
    if (!isValidUtf8(plaintext.value()))
        return undecodableTextError();
    // Moving out of the result hands over the plaintext buffer instead of copying it.
    return std::move(plaintext).value();
}

Result<std::span<std::uint8_t>> decryptDocumentInPlace(std::span<std::uint8_t> container, std::string_view password) {
    const auto key = keyForContainer(container, password);
    if (!key)
        return key.error();
    auto plaintext = openPayloadInPlace(container.subspan(headerLength), key.value());
    if (!plaintext)
        return plaintext.error();
    if (!isValidUtf8(plaintext.value())) {
        // By now the plaintext lies in the caller's own buffer, so it has to be wiped here to keep
        // the promise that a failure leaves none behind.
        wipe(plaintext.value().data(), plaintext.value().size());
        return undecodableTextError();
    }
    return plaintext.value();
}

// Runs the piecewise encryptor with the whole text as a single piece, so a long text goes straight
// to streaming.
std::optional<CodecError> encryptDocumentTo(std::string_view text, std::string_view password, const FileSink& sink) {
    DocumentEncryptor encryptor(password, sink);
    if (auto error = encryptor.write(bytesOf(text)))
        return error;
    return encryptor.finish();
}

// A container up to compressionThreshold is written as base64 of itself, so the text is gathered
// until it is known to be longer (at most a few hundred bytes are) and a short container is
// sealed whole; a longer one is compressed, and its header, nonce, ciphertext and tag stream
// through the file encoder as they are made.
struct DocumentEncryptor::State {
    // With a 52-byte header and 28 bytes for nonce and tag this is 1024 - 80 = 944. A text of 944
    // bytes makes a container of exactly 1024, which stays uncompressed; one more byte makes it
    // long.
    static constexpr std::size_t longestGathered = compressionThreshold - headerLength - minimumSealedBoxLength;

    FileSink sink;
    std::optional<CodecError> error;
    bool finished = false;
    SecureBytes key;
    std::array<std::uint8_t, headerLength> header{};
    Nonce nonce{};
    SecureBytes gathered;                         // until the container is known to be long
    // Whether this pointer is set also tells write and finish which of the two paths the document
    // is on.
    std::unique_ptr<detail::FileEncoder> encoder; // then; too large for the stack
    std::unique_ptr<detail::PieceSealer> sealer;
    Bytes ciphertext; // public: no wiping needed

    // Prepares everything that both paths need but sends nothing to the sink. Salt and nonce are
    // copied, so the caller's spans need not outlive the call.
    void start(std::string_view password, std::span<const std::uint8_t, saltLength> salt,
               std::span<const std::uint8_t, nonceLength> saveNonce) {
        const auto passwordBytes = bytesOf(password);
        key = deriveDocumentKey(passwordBytes, salt);
        const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);
        std::copy(containerMagic.begin(), containerMagic.end(), header.begin());
        std::copy(salt.begin(), salt.end(), header.begin() + saltOffset);
        std::copy(verifier.begin(), verifier.end(), header.begin() + verifierOffset);
        std::copy(saveNonce.begin(), saveNonce.end(), nonce.begin());
        // Room for the longest short text is taken at once, so gathering needs no larger buffer
        // later.
        gathered.reserve(longestGathered);
    }

    // Switches from gathering to streaming. Header, nonce and the text gathered so far must go out
    // in this order, since that is the container's layout and the encoder takes its bytes in
    // sequence.
    std::optional<CodecError> startStreaming() {
        encoder = std::make_unique<detail::FileEncoder>(0, sink); // a streamed deflater needs no size
        sealer = std::make_unique<detail::PieceSealer>(key, nonce);
        if (!sealer->ok())
            return cryptoError(cipherFailure);
        if (auto failed = encoder->feed(header, false))
            return failed;
        if (auto failed = encoder->feed(nonce, false))
            return failed;
        auto failed = seal(gathered);
        // The result of seal is returned only after this, so the gathered plaintext is wiped
        // whether or not sealing it worked.
        wipe(gathered.data(), gathered.size());
        gathered.clear();
        return failed;
    }

    // Encrypts text in pieces of at most scratchBytes and feeds each to the encoder before making
    // the next, so one buffer serves them all. Two and a half pieces of text take three rounds; an
    // empty text takes none and succeeds.
    std::optional<CodecError> seal(std::span<const std::uint8_t> text) {
        constexpr std::size_t pieceLength = detail::FileEncoder::scratchBytes;
        for (std::size_t done = 0; done < text.size();) {
            const std::size_t piece = std::min(text.size() - done, pieceLength);
            // Grows to the largest piece seen and is not shrunk, so just the first piece bytes are
            // valid below.
            ciphertext.resize(std::max(ciphertext.size(), piece));
            if (!sealer->seal(text.subspan(done, piece), ciphertext.data()))
                return cryptoError(cipherFailure);
            if (auto failed = encoder->feed(std::span(ciphertext.data(), piece), false))
                return failed;
            done += piece;
        }
        return std::nullopt;
    }
};

DocumentEncryptor::DocumentEncryptor(std::string_view password, FileSink sink) : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
    const auto drawn = drawSaveRandomness();
    if (!drawn) {
        // A constructor has no result to return, so the failure is stored and comes back from the
        // first write or finish. The state was not started, and the stored error keeps both from
        // using it.
        state_->error = drawn.error();
        return;
    }
    state_->start(password, drawn.value().salt, drawn.value().nonce);
}

DocumentEncryptor::DocumentEncryptor(std::string_view password, std::span<const std::uint8_t, saltLength> salt,
                                     std::span<const std::uint8_t, nonceLength> nonce, FileSink sink)
    : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
    state_->start(password, salt, nonce);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
DocumentEncryptor::~DocumentEncryptor() = default;

std::unique_ptr<DocumentEncryptor> detail::ChosenRandomness::encryptor(std::string_view password, FileSink sink) const {
    // Plain new is used because the constructor is private: this struct is a friend,
    // std::make_unique is not.
    return std::unique_ptr<DocumentEncryptor>(new DocumentEncryptor(password, salt, nonce, std::move(sink)));
}

std::optional<CodecError> DocumentEncryptor::write(std::span<const std::uint8_t> text) {
    State& s = *state_;
    if (s.error)
        return s.error;
    if (s.finished)
        return s.error = cryptoError(cipherFailure); // a message is sealed once
    if (!s.encoder) {
        // With 900 bytes gathered, a piece of 40 is still added. A further piece of 10 would make
        // 950, so the 940 gathered bytes are sealed first and then the new piece, which keeps the
        // text in order.
        if (s.gathered.size() + text.size() <= State::longestGathered) {
            s.gathered.insert(s.gathered.end(), text.begin(), text.end());
            return std::nullopt;
        }
        if ((s.error = s.startStreaming()))
            return s.error;
    }
    // Storing the outcome as it is returned makes an error stick: later calls return it before
    // reaching the sealer. Success stores an empty optional.
    return s.error = s.seal(text);
}

// Completes the file, which cannot be used before this: a short text has not reached the sink at
// all, and a long one still lacks its tag.
std::optional<CodecError> DocumentEncryptor::finish() {
    State& s = *state_;
    if (s.error)
        return s.error;
    if (s.finished)
        return s.error = cryptoError(cipherFailure);
    s.finished = true;
    // No encoder means the whole text fits the short form. An empty document also comes this way
    // and gives an 80-byte container.
    if (!s.encoder) {
        Bytes container(s.header.begin(), s.header.end());
        container.reserve(headerLength + minimumSealedBoxLength + s.gathered.size());
        if (auto failed = detail::sealAppend(s.gathered, s.key, s.nonce, container))
            return s.error = std::move(failed);
        return s.error = encodeEncryptedFileTo(container, s.sink);
    }
    std::array<std::uint8_t, tagLength> tag;
    if (!s.sealer->finish(tag))
        return s.error = cryptoError(cipherFailure);
    // The tag closes the container, and true tells the encoder that no more bytes follow.
    return s.error = s.encoder->feed(tag, true);
}

namespace detail {

// The counterpart of encryptDocumentTo for a given salt and nonce. Equal inputs give the sink the
// same container each time.
std::optional<CodecError> encryptDocumentToWith(std::string_view text, std::string_view password,
                                                std::span<const std::uint8_t, saltLength> salt,
                                                std::span<const std::uint8_t, nonceLength> nonce,
                                                const FileSink& sink) {
    const auto encryptor = ChosenRandomness{salt, nonce}.encryptor(password, sink);
    if (auto error = encryptor->write(bytesOf(text)))
        return error;
    return encryptor->finish();
}

Result<Bytes> encryptDocumentWith(std::string_view text, std::string_view password,
                                  std::span<const std::uint8_t, saltLength> salt,
                                  std::span<const std::uint8_t, nonceLength> nonce) {
    const auto passwordBytes = bytesOf(password);
    const SecureBytes key = deriveDocumentKey(passwordBytes, salt);
    const PasswordVerifier verifier = computePasswordVerifier(passwordBytes);

    Bytes container;
    // The full size is known beforehand: 1000 bytes of text need 52 + 28 + 1000 = 1080. Reserving
    // it first spares the appends below from moving the data.
    detail::reservePopulated(container, headerLength + minimumSealedBoxLength + text.size());
    container.insert(container.end(), containerMagic.begin(), containerMagic.end());
    container.insert(container.end(), salt.begin(), salt.end());
    container.insert(container.end(), verifier.begin(), verifier.end());
    // The header must already be in place, because sealAppend adds the sealed box behind whatever
    // the container holds.
    if (auto error = sealAppend(bytesOf(text), key, nonce, container))
        return std::move(*error);
    return container;
}

} // namespace detail

} // namespace orvantel::codec
