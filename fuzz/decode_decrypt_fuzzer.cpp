// Feeds arbitrary bytes to the reading side of the codec: as a whole file, as a container and as
// a compressed payload, and checks the properties that must hold for any input.

#include "codec/base64.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/utf8_validation_p.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

using namespace orvantel::codec;

// The seed corpus is encrypted under this password, so mutations reach the cipher.
constexpr std::string_view fuzzPassword = "correct horse battery staple";

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool isKnownDecryptError(const CodecError& error) {
    if (error.domain == decryptionErrorDomain)
        return error.code >= 1 && error.code <= 3;
    return error.domain == cryptoErrorDomain
           && (error.code == incorrectParameterSize || error.code == authenticationFailure);
}

void checkDecrypt(std::span<const std::uint8_t> container) {
    const auto opened = decryptDocument(container, fuzzPassword);
    if (!opened.ok())
        require(isKnownDecryptError(opened.error()));

    // Decrypting in place gives the same text or the same error.
    Bytes copy(container.begin(), container.end());
    const auto inPlace = decryptDocumentInPlace(copy, fuzzPassword);
    require(inPlace.ok() == opened.ok());
    if (inPlace.ok())
        require(
            std::equal(inPlace.value().begin(), inPlace.value().end(), opened.value().begin(), opened.value().end()));
    else
        require(inPlace.error() == opened.error());
}

// Decoding into a room of three quarters of the file, as the editor does, gives what
// decodeEncryptedFile gives, or nothing when the container does not fit.
void checkDecodeInto(std::span<const std::uint8_t> input, const Result<Bytes>& expected) {
    Bytes room(input.size() / 4 * 3);
    const auto actual = decodeEncryptedFileInto(input, room);
    if (actual.outcome == DecodeIntoResult::Outcome::doesNotFit)
        return;
    require((actual.outcome == DecodeIntoResult::Outcome::decoded) == expected.ok());
    if (expected.ok())
        require(std::equal(actual.container.begin(), actual.container.end(), expected.value().begin(),
                           expected.value().end()));
    else
        require(actual.error == expected.error());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The whole reading path, as the editor runs it.
    const auto container = decodeEncryptedFile(input);
    checkDecodeInto(input, container);
    if (container.ok())
        checkDecrypt(container.value());
    else
        require(container.error() == base64DecodingFailedError());

    // The layers on their own, so that mutations need not survive base64 to reach them.
    checkDecrypt(input);
    if (const auto inflated = decompressPayload(input))
        require(inflated->size() <= decompressedSizeLimit(size));

    // The vector UTF-8 validator must agree with the scalar one.
    if (detail::haveAvx2())
        require(detail::isValidUtf8Avx2(data, size) == detail::isValidUtf8Scalar(data, size));

    // Strict base64 accepts one spelling per byte string: whatever decodes re-encodes to itself.
    if (const auto decoded = decodeBase64(text)) {
        const Bytes again = encodeBase64(*decoded);
        require(std::string_view(reinterpret_cast<const char*>(again.data()), again.size()) == text);
    }
    return 0;
}
