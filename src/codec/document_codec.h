#pragma once

#include "codec/codec_error.h"
#include "codec/document_crypto.h"
#include "codec/secure_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvantel::codec {

inline constexpr std::array<std::uint8_t, 4> containerMagic = {0x56, 0x4B, 0x54, 0x37};          // "VKT7"
inline constexpr std::size_t headerLength = containerMagic.size() + saltLength + verifierLength; // 52
inline constexpr std::size_t minimumContainerLength = headerLength + minimumSealedBoxLength;     // 80
inline constexpr std::size_t compressionThreshold = 1024; // containers longer than this are compressed

inline constexpr std::string_view decryptionErrorDomain = "Decryption";

CodecError invalidFileFormatError();    // "Decryption", 1, "Invalid file format"
CodecError incorrectPasswordError();    // "Decryption", 2, "Incorrect password"
CodecError undecodableTextError();      // "Decryption", 3, "Unable to decode decrypted data"
CodecError compressionFailedError();    // "", -1, "Compression failed"
CodecError base64DecodingFailedError(); // "", -1, "Failed to decode base64 content"
CodecError sinkFailedError();           // "", -1, "Writing the encoded file failed"

// text and password are UTF-8, used byte for byte (no normalisation). Returns the container:
// magic || salt || verifier || nonce || ciphertext || tag.
Result<Bytes> encryptDocument(std::string_view text, std::string_view password);

// Checks magic, verifier, tag and UTF-8, in that order. The result is the document's UTF-8 text.
Result<SecureBytes> decryptDocument(std::span<const std::uint8_t> container, std::string_view password);

// decryptDocument without a second buffer of the document's size: the container is decrypted in
// place and the result points at the text inside it. On failure no plaintext is left in it. The
// caller wipes the container (codec::wipe) before freeing it.
Result<std::span<std::uint8_t>> decryptDocumentInPlace(std::span<std::uint8_t> container, std::string_view password);

// The bytes of a .kryp file: base64 of the container, DEFLATE-compressed first when it is longer
// than compressionThreshold.
Result<Bytes> encodeEncryptedFile(std::span<const std::uint8_t> container);

// Receives the bytes of a file in consecutive pieces; false stops the encoding (a failed write).
using FileSink = std::function<bool(std::span<const std::uint8_t>)>;

// encodeEncryptedFile handed to sink a piece at a time, so that the file never exists whole in
// memory. Returns the error, if any; sinkFailedError() once sink has returned false.
[[nodiscard]] std::optional<CodecError> encodeEncryptedFileTo(std::span<const std::uint8_t> container,
                                                              const FileSink& sink);

// encodeEncryptedFile(encryptDocument(text, password)) handed to sink a piece at a time, with
// neither the container nor the file ever whole in memory.
[[nodiscard]] std::optional<CodecError> encryptDocumentTo(std::string_view text, std::string_view password,
                                                          const FileSink& sink);

// encryptDocumentTo for a text handed over a piece at a time, so that it never has to be whole in
// memory: the UTF-8 text in order through write(), then finish(); its length need not be known
// beforehand. The file's bytes go to sink as they are ready. The first error is returned by that
// call and by every later one, and nothing more reaches the sink. Pieces may be reused as soon as
// write() returns.
namespace detail {
struct ChosenRandomness;
}

class DocumentEncryptor {
public:
    DocumentEncryptor(std::string_view password, FileSink sink);
    ~DocumentEncryptor();
    DocumentEncryptor(const DocumentEncryptor&) = delete;
    DocumentEncryptor& operator=(const DocumentEncryptor&) = delete;

    [[nodiscard]] std::optional<CodecError> write(std::span<const std::uint8_t> text);
    [[nodiscard]] std::optional<CodecError> finish();

private:
    friend struct detail::ChosenRandomness; // tests choose the salt and nonce
    DocumentEncryptor(std::string_view password, std::span<const std::uint8_t, saltLength> salt,
                      std::span<const std::uint8_t, nonceLength> nonce, FileSink sink);

    struct State;
    std::unique_ptr<State> state_;
};

// decryptDocument(decodeEncryptedFile(fileBytes)) without the container or the text ever whole in
// memory: the text goes to sink in pieces as it is decrypted, before the tag has been checked, so
// nothing sink received may be shown or kept under a name unless the result is no error. The
// result comes after the tag and the UTF-8 were checked at the end; it is the error the two
// whole-buffer operations would report. `consumed`, when given, learns how many leading bytes of
// fileBytes are no longer needed, so that the caller can drop them from memory.
[[nodiscard]] std::optional<CodecError> decryptEncryptedFileTo(std::span<const std::uint8_t> fileBytes,
                                                               std::string_view password, const FileSink& sink,
                                                               const std::function<void(std::size_t)>& consumed = {});

// Undoes encodeEncryptedFile on the complete bytes of a file. A payload that does not inflate is
// taken as the container itself.
Result<Bytes> decodeEncryptedFile(std::span<const std::uint8_t> fileBytes);

// A cheap first look at a file of fileSize bytes that begins with start (any prefix of it): false
// when it cannot be an encrypted document (a length that is not a multiple of four, a byte outside
// the base64 alphabet, "=" anywhere but in the last two places). Lets a reader refuse a huge file
// that is no document before it allocates anything of the file's size.
[[nodiscard]] bool couldBeEncryptedFile(std::span<const std::uint8_t> start, std::uint64_t fileSize) noexcept;

// The same look at a piece of such a file that begins offset bytes into it: a reader that looks at
// every piece in turn has looked at the whole file, a window at a time.
[[nodiscard]] bool couldBeEncryptedFilePiece(std::span<const std::uint8_t> piece, std::uint64_t offset,
                                             std::uint64_t fileSize) noexcept;

// How many bytes from a file's start beginsLikeEncryptedFile needs at most.
inline constexpr std::size_t documentSignatureLength = 4096;

// A closer look at the start of a file of fileSize bytes, `start` being its first bytes (up to
// documentSignatureLength of them): true when it passes couldBeEncryptedFile and its first bytes
// decode, inflated when they are compressed, to the container's magic. Tells a document from any
// other file before a password is asked for.
[[nodiscard]] bool beginsLikeEncryptedFile(std::span<const std::uint8_t> start, std::uint64_t fileSize) noexcept;

// What decodeEncryptedFileInto found: the container, decoded into the room; a file that is no
// document; or a container that does not fit in the room, which decodeEncryptedFile then decodes.
struct [[nodiscard]] DecodeIntoResult {
    enum class Outcome { decoded, refused, doesNotFit };
    Outcome outcome = Outcome::doesNotFit;
    std::span<std::uint8_t> container; // decoded: the part of the room that holds it
    CodecError error;                  // refused: why
};

// decodeEncryptedFile into room, which must not overlap fileBytes.
DecodeIntoResult decodeEncryptedFileInto(std::span<const std::uint8_t> fileBytes, std::span<std::uint8_t> room);

// Where an open that never leaves one buffer puts its steps (readers that care for first-touch
// page faults use it): the buffer holds the file's bytes from 0 and, from containerAt on, room of
// containerRoom bytes for the container, which is about three quarters of a usual file.
// Decrypted in place there, the text may then be written from 0 over the file. bufferSize is the
// whole buffer's size.
struct InPlaceLayout {
    std::size_t containerAt = 0;
    std::size_t containerRoom = 0;
    std::size_t bufferSize = 0;
};
InPlaceLayout inPlaceLayout(std::size_t fileSize) noexcept;

} // namespace orvantel::codec
