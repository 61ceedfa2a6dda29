#include "codec/document_crypto.h"
#include "codec/document_crypto_p.h"
#include "codec/large_buffer_p.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <string>

namespace orvantel::codec {

namespace {

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfContextDeleter {
    void operator()(EVP_KDF_CTX* context) const noexcept { EVP_KDF_CTX_free(context); }
};
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using KdfPtr = std::unique_ptr<EVP_KDF, KdfDeleter>;
using KdfContextPtr = std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

enum class GcmDirection { encrypt, decrypt };

// An AES-256-GCM context keyed for one message, or null when OpenSSL refuses.
CipherContextPtr startGcm(GcmDirection direction, std::span<const std::uint8_t> key,
                          std::span<const std::uint8_t, nonceLength> nonce) {
    const int encrypt = direction == GcmDirection::encrypt ? 1 : 0;
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1
        || EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1)
        return nullptr;
    return context;
}

// An encrypting context for one message, or null for a key of the wrong size or when OpenSSL
// refuses.
CipherContextPtr startSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t, nonceLength> nonce) {
    if (key.size() != keyLength)
        return nullptr;
    return startGcm(GcmDirection::encrypt, key, nonce);
}

// Ends an encryption (GCM writes nothing more) and takes its tag.
bool finishSeal(EVP_CIPHER_CTX* context, std::uint8_t (&tag)[tagLength]) {
    int finalLength = 0;
    std::uint8_t finalBlock[16];
    return EVP_EncryptFinal_ex(context, finalBlock, &finalLength) == 1 && finalLength == 0
           && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, tagLength, tag) == 1;
}

// OpenSSL treats a NULL octet string as "parameter missing" even when its length is zero, so
// empty inputs (the empty password) are passed through a real address.
const std::uint8_t emptyByte = 0;

void* paramData(std::span<const std::uint8_t> bytes) {
    return const_cast<std::uint8_t*>(bytes.empty() ? &emptyByte : bytes.data());
}

// RAND_bytes takes an int length; larger requests are made in pieces.
constexpr std::size_t maxRandomRequest = std::size_t{1} << 30;

// The cipher runs over at most this much per call: EVP takes an int length, and a growing output
// is zeroed by resize() and overwritten by the cipher a piece at a time, while it is still in the
// cache, rather than in two passes over the whole buffer.
constexpr std::size_t gcmPieceLength = std::size_t{256} << 10;

// The one loop that runs a GCM context (either direction) over `in`. `outputFor(done, piece)`
// says where the output of the piece that starts at `done` goes; it may grow a buffer for it.
template <typename OutputFor>
bool gcmRun(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, OutputFor outputFor) {
    for (std::size_t done = 0; done < in.size();) {
        const std::size_t piece = std::min(in.size() - done, gcmPieceLength);
        std::uint8_t* const out = outputFor(done, piece);
        int written = 0;
        if (EVP_CipherUpdate(context, out, &written, in.data() + done, static_cast<int>(piece)) != 1
            || static_cast<std::size_t>(written) != piece)
            return false;
        done += piece;
    }
    return true;
}

// gcmRun into `out`, which has room for all of it (and may be `in` itself).
bool gcmRun(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, std::uint8_t* out) {
    return gcmRun(context, in, [out](std::size_t done, std::size_t) { return out + done; });
}

// gcmRun appending to `out`, which grows a piece at a time.
template <typename Vector>
bool gcmAppend(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, Vector& out) {
    const std::size_t start = out.size();
    return gcmRun(context, in, [&out, start](std::size_t done, std::size_t piece) {
        out.resize(start + done + piece);
        return out.data() + start + done;
    });
}

} // namespace

CodecError cryptoError(CryptoErrorCode code) {
    std::string description;
    switch (code) {
    case incorrectParameterSize:
        description = "Encrypted data is too short";
        break;
    case authenticationFailure:
        description = "Authentication failed: the encrypted data is damaged or the key is wrong";
        break;
    case cipherFailure:
        description = "The cryptographic library reported an error";
        break;
    }
    return CodecError{std::string(cryptoErrorDomain), code, std::move(description)};
}

Result<Bytes> randomBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(count - done, maxRandomRequest);
        if (RAND_bytes(bytes.data() + done, static_cast<int>(piece)) != 1)
            return cryptoError(cipherFailure);
        done += piece;
    }
    return bytes;
}

SecureBytes deriveDocumentKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t, saltLength> salt) {
    // The derivation cannot fail for these sizes; should OpenSSL itself fail, the empty key makes
    // sealing and opening report a cipher failure instead of using a weak key.
    auto key = detail::hkdfSha256(password, salt, {}, keyLength);
    return key ? std::move(*key) : SecureBytes{};
}

PasswordVerifier computePasswordVerifier(std::span<const std::uint8_t> password) {
    SecureBytes input;
    input.reserve(verificationText.size() + password.size());
    input.insert(input.end(), verificationText.begin(), verificationText.end());
    input.insert(input.end(), password.begin(), password.end());

    PasswordVerifier verifier{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), verifier.data(), &length, EVP_sha256(), nullptr) != 1
        || length != verifier.size()) {
        // Unreachable in practice; an all-zero verifier matches no real password's digest.
        verifier.fill(0);
    }
    return verifier;
}

Result<Bytes> sealPayload(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key) {
    auto nonce = randomBytes(nonceLength);
    if (!nonce)
        return nonce.error();
    return detail::sealPayloadWithNonce(plaintext, key, std::span<const std::uint8_t, nonceLength>(nonce.value()));
}

// Opens a sealed box: `decrypt` runs the cipher over the ciphertext into wherever its caller keeps
// the plaintext; then the tag decides. The caller discards (and wipes) its plaintext on any error.
template <typename Decrypt>
std::optional<CodecError> openSealedBox(std::span<const std::uint8_t> sealedBox, std::span<const std::uint8_t> key,
                                        Decrypt decrypt) {
    if (sealedBox.size() < minimumSealedBoxLength)
        return cryptoError(incorrectParameterSize);
    if (key.size() != keyLength)
        return cryptoError(cipherFailure);

    const auto nonce = sealedBox.first<nonceLength>();
    const auto ciphertext = sealedBox.subspan(nonceLength, sealedBox.size() - minimumSealedBoxLength);
    const auto tag = sealedBox.last<tagLength>();

    const CipherContextPtr context = startGcm(GcmDirection::decrypt, key, nonce);
    if (!context || !decrypt(context.get(), ciphertext)
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, const_cast<std::uint8_t*>(tag.data()))
               != 1)
        return cryptoError(cipherFailure);
    int finalLength = 0;
    std::uint8_t finalBlock[16];
    if (EVP_DecryptFinal_ex(context.get(), finalBlock, &finalLength) != 1)
        return cryptoError(authenticationFailure);
    return std::nullopt;
}

Result<SecureBytes> openPayload(std::span<const std::uint8_t> sealedBox, std::span<const std::uint8_t> key) {
    SecureBytes plaintext;
    const auto error = openSealedBox(sealedBox, key,
                                     [&](EVP_CIPHER_CTX* context, std::span<const std::uint8_t> ciphertext) {
                                         detail::reservePopulated(plaintext, ciphertext.size());
                                         return gcmAppend(context, ciphertext, plaintext);
                                     });
    if (error)
        return *error; // plaintext is wiped as it goes out of scope
    return plaintext;
}

Result<std::span<std::uint8_t>> openPayloadInPlace(std::span<std::uint8_t> sealedBox,
                                                   std::span<const std::uint8_t> key) {
    const auto text = sealedBox.size() < minimumSealedBoxLength
                          ? std::span<std::uint8_t>()
                          : sealedBox.subspan(nonceLength, sealedBox.size() - minimumSealedBoxLength);
    const auto error = openSealedBox(sealedBox, key, [&](EVP_CIPHER_CTX* context, std::span<const std::uint8_t>) {
        return gcmRun(context, text, text.data());
    });
    if (error) {
        wipe(text.data(), text.size()); // whatever was decrypted before the failure
        return *error;
    }
    return text;
}

namespace detail {

std::optional<CodecError> sealAppend(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t, nonceLength> nonce, Bytes& out) {
    const CipherContextPtr context = startSeal(key, nonce);
    if (!context)
        return cryptoError(cipherFailure);

    out.insert(out.end(), nonce.begin(), nonce.end());
    if (!gcmAppend(context.get(), plaintext, out))
        return cryptoError(cipherFailure);
    std::uint8_t tag[tagLength];
    if (!finishSeal(context.get(), tag))
        return cryptoError(cipherFailure);
    out.insert(out.end(), std::begin(tag), std::end(tag));
    return std::nullopt;
}

PieceSealer::PieceSealer(std::span<const std::uint8_t> key, std::span<const std::uint8_t, nonceLength> nonce)
    : context_(startSeal(key, nonce).release()) {}

PieceSealer::~PieceSealer() = default;

void PieceSealer::ContextDeleter::operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }

bool PieceSealer::seal(std::span<const std::uint8_t> plaintext, std::uint8_t* ciphertext) {
    return gcmRun(context_.get(), plaintext, ciphertext);
}

bool PieceSealer::finish(std::span<std::uint8_t, tagLength> tag) {
    std::uint8_t out[tagLength];
    if (!finishSeal(context_.get(), out))
        return false;
    std::copy(std::begin(out), std::end(out), tag.begin());
    return true;
}

PieceOpener::PieceOpener(std::span<const std::uint8_t> key, std::span<const std::uint8_t, nonceLength> nonce)
    : context_(key.size() == keyLength ? startGcm(GcmDirection::decrypt, key, nonce).release() : nullptr) {}

PieceOpener::~PieceOpener() = default;

void PieceOpener::ContextDeleter::operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }

bool PieceOpener::open(std::span<const std::uint8_t> ciphertext, std::uint8_t* plaintext) {
    return gcmRun(context_.get(), ciphertext, plaintext);
}

bool PieceOpener::finish(std::span<const std::uint8_t, tagLength> tag) {
    std::uint8_t expected[tagLength];
    std::copy(tag.begin(), tag.end(), expected);
    int finalLength = 0;
    std::uint8_t finalBlock[16];
    return EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, tagLength, expected) == 1
           && EVP_DecryptFinal_ex(context_.get(), finalBlock, &finalLength) == 1 && finalLength == 0;
}

Result<Bytes> sealPayloadWithNonce(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t, nonceLength> nonce) {
    Bytes sealedBox;
    reservePopulated(sealedBox, plaintext.size() + minimumSealedBoxLength);
    if (auto error = sealAppend(plaintext, key, nonce, sealedBox))
        return std::move(*error);
    return sealedBox;
}

std::optional<SecureBytes> hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                      std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                      std::size_t length) {
    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf)
        return std::nullopt;
    KdfContextPtr context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return std::nullopt;

    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, paramData(inputKeyMaterial), inputKeyMaterial.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, paramData(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, paramData(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes output(length);
    if (length == 0 || EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1)
        return std::nullopt;
    return output;
}

} // namespace detail

} // namespace orvantel::codec
