#include "codec/base64.h"
#include "codec/base64_p.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/file_encoder_p.h"
#include "codec/large_buffer_p.h"
#include "codec/raw_deflate_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace orvantel::codec {

namespace {

constexpr std::size_t scratchBytes = detail::FileEncoder::scratchBytes;
constexpr std::size_t scratchCharacters = detail::FileEncoder::scratchCharacters;
// How much of a file is looked at before anything of its size is reserved.
constexpr std::size_t firstLook = std::size_t{64} << 10;

std::optional<CodecError> encodeCompressed(std::span<const std::uint8_t> container, const FileSink& sink) {
    // On the heap: the scratch memory is too large for a thread's stack.
    auto encoder = std::make_unique<detail::FileEncoder>(container.size(), sink);
    return encoder->feed(container, true);
}

// Base64-decodes and inflates in one pass. false when the payload is not one complete stream
// within the inflation bound (or inflater's room); the caller then decodes the text as it stands.
bool decodeCompressedWith(detail::BoundedInflater& inflater, std::string_view text) {
    if (text.empty())
        return false;
    // On the heap, as in encodeCompressed: scratch memory of this size is too large for a thread's
    // stack. Every byte of it is written before it is read.
    const auto scratch = std::make_unique_for_overwrite<std::array<std::uint8_t, scratchBytes>>();
    for (std::size_t at = 0; at < text.size(); at += scratchCharacters) {
        const std::string_view piece = text.substr(at, scratchCharacters);
        const bool last = at + piece.size() == text.size();
        // "=" may only end the whole text, so only the last piece is decoded with padding.
        const bool decoded = last ? detail::decodeBase64Into(piece, scratch->data())
                                  : detail::decodeBase64Quanta(piece, scratch->data());
        if (!decoded)
            return false;
        const std::size_t size = last ? detail::base64DecodedLength(piece) : piece.size() / 4 * 3;
        if (!inflater.feed(std::span(scratch->data(), size), last))
            return false;
    }
    return true;
}

std::optional<Bytes> decodeCompressed(std::string_view text) {
    detail::BoundedInflater inflater(detail::base64DecodedLength(text));
    if (!decodeCompressedWith(inflater, text))
        return std::nullopt;
    return inflater.take();
}

std::string_view textOf(std::span<const std::uint8_t> fileBytes) {
    return {reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size()};
}

} // namespace

namespace detail {

FileEncoder::FileEncoder(std::size_t containerSize, const FileSink& sink) : deflater_(containerSize), sink_(sink) {}

std::optional<CodecError> FileEncoder::feed(std::span<const std::uint8_t> piece, bool last) {
    if (!deflater_.ok() || deflater_.finished())
        return compressionFailedError();
    deflater_.supply(piece, last);
    while (!deflater_.finished() && !deflater_.needsInput()) {
        const auto written = deflater_.deflateInto(compressed_.data() + carried_, compressed_.size() - carried_);
        if (!written)
            return compressionFailedError();
        const std::size_t available = carried_ + *written;
        const std::size_t encodable = deflater_.finished() ? available : available / 3 * 3;
        encodeBase64Into(compressed_.data(), encodable, text_.data());
        const std::size_t characters = base64EncodedLength(encodable);
        if (characters != 0 && !sink_(std::span(text_.data(), characters)))
            return sinkFailedError();
        carried_ = available - encodable;
        std::copy_n(compressed_.data() + encodable, carried_, compressed_.data());
    }
    if (last && !deflater_.finished())
        return compressionFailedError();
    return std::nullopt;
}

} // namespace detail

Result<Bytes> encodeEncryptedFile(std::span<const std::uint8_t> container) {
    if (container.size() <= compressionThreshold)
        return encodeBase64(container);
    Bytes file;
    {
        detail::RawDeflater deflater(container);
        if (!deflater.ok())
            return compressionFailedError();
        detail::reservePopulated(file, detail::base64EncodedLength(deflater.bound()));
    }
    const auto error = encodeCompressed(container, [&file](std::span<const std::uint8_t> piece) {
        file.insert(file.end(), piece.begin(), piece.end());
        return true;
    });
    if (error)
        return *error;
    return file;
}

std::optional<CodecError> encodeEncryptedFileTo(std::span<const std::uint8_t> container, const FileSink& sink) {
    if (container.size() <= compressionThreshold) {
        const Bytes file = encodeBase64(container);
        if (!file.empty() && !sink(file))
            return sinkFailedError();
        return std::nullopt;
    }
    return encodeCompressed(container, sink);
}

Result<Bytes> decodeEncryptedFile(std::span<const std::uint8_t> fileBytes) {
    // Base64 is pure ASCII, so the strict decoder also rejects every file that is not UTF-8; both
    // cases report the same error.
    const std::string_view text = textOf(fileBytes);
    if (!couldBeEncryptedFile(fileBytes.first(std::min(fileBytes.size(), firstLook)), fileBytes.size()))
        return base64DecodingFailedError();
    if (auto container = decodeCompressed(text))
        return std::move(*container);
    // Not a compressed payload (an uncompressed container starts with "V", a reserved DEFLATE
    // block type, so it fails at once), or not valid base64: decode it as it stands.
    auto payload = decodeBase64(text);
    if (!payload)
        return base64DecodingFailedError();
    return std::move(*payload);
}

bool couldBeEncryptedFile(std::span<const std::uint8_t> start, std::uint64_t fileSize) noexcept {
    return couldBeEncryptedFilePiece(start, 0, fileSize);
}

namespace {

bool inBase64Alphabet(std::uint8_t c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether every byte is in the alphabet, sixteen a step: an open looks at every byte of the file
// before it reserves memory of its size, and a byte at a time took longer than decoding it.
bool allInBase64Alphabet(std::span<const std::uint8_t> bytes) noexcept {
    using Block = std::uint8_t __attribute__((vector_size(16)));
    const auto all = [](std::uint8_t b) { return Block{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}; };
    const Block upper = all('A'), lower = all('a'), digit = all('0'), letters = all(26), digits = all(10),
                plus = all('+'), slash = all('/');
    std::size_t at = 0;
    for (; at + sizeof(Block) <= bytes.size(); at += sizeof(Block)) {
        Block c;
        std::memcpy(&c, bytes.data() + at, sizeof c);
        // Unsigned differences: below the range they wrap to large values.
        const auto ok = (Block(c - upper) < letters) | (Block(c - lower) < letters) | (Block(c - digit) < digits)
                        | (c == plus) | (c == slash);
        std::uint64_t lanes[2];
        std::memcpy(lanes, &ok, sizeof lanes);
        if ((lanes[0] & lanes[1]) != ~std::uint64_t{0})
            return false;
    }
    for (; at < bytes.size(); ++at)
        if (!inBase64Alphabet(bytes[at]))
            return false;
    return true;
}

} // namespace

bool couldBeEncryptedFilePiece(std::span<const std::uint8_t> piece, std::uint64_t offset,
                               std::uint64_t fileSize) noexcept {
    if (fileSize % 4 != 0 || offset > fileSize || piece.size() > fileSize - offset)
        return false;
    // "=" only among the file's last two bytes.
    const std::uint64_t paddingAt = fileSize >= 2 ? fileSize - 2 : 0;
    const auto body = static_cast<std::size_t>(
        offset >= paddingAt ? 0 : std::min<std::uint64_t>(piece.size(), paddingAt - offset));
    if (!allInBase64Alphabet(piece.first(body)))
        return false;
    for (const std::uint8_t c : piece.subspan(body))
        if (!inBase64Alphabet(c) && c != '=')
            return false;
    return true;
}

bool beginsLikeEncryptedFile(std::span<const std::uint8_t> start, std::uint64_t fileSize) noexcept try {
    start = start.first(std::min(start.size(), documentSignatureLength));
    if (start.size() < 8 || !couldBeEncryptedFile(start, fileSize))
        return false;
    const std::string_view text = textOf(start.first(start.size() / 4 * 4));
    Bytes payload(detail::base64DecodedLength(text));
    if (!detail::decodeBase64Into(text, payload.data()))
        return false;
    const auto isMagic = [](std::span<const std::uint8_t> head) {
        return head.size() >= containerMagic.size()
               && std::equal(containerMagic.begin(), containerMagic.end(), head.begin());
    };
    if (isMagic(payload))
        return true;
    std::array<std::uint8_t, containerMagic.size()> head{};
    detail::BoundedInflater inflater(static_cast<std::size_t>(fileSize / 4 * 3), head);
    // Stops with false once the magic's room is full, or at the end of what it was given.
    (void)inflater.feed(payload, false);
    return inflater.produced() == head.size() && isMagic(head);
} catch (const std::bad_alloc&) {
    return false;
}

DecodeIntoResult decodeEncryptedFileInto(std::span<const std::uint8_t> fileBytes, std::span<std::uint8_t> room) {
    using Outcome = DecodeIntoResult::Outcome;
    const auto decoded = [](std::span<std::uint8_t> container) {
        return DecodeIntoResult{Outcome::decoded, container, {}};
    };
    const DecodeIntoResult refused{Outcome::refused, {}, base64DecodingFailedError()};
    const DecodeIntoResult doesNotFit{Outcome::doesNotFit, {}, {}};

    const std::string_view text = textOf(fileBytes);
    if (!couldBeEncryptedFile(fileBytes.first(std::min(fileBytes.size(), firstLook)), fileBytes.size()))
        return refused;
    if (room.empty())
        return doesNotFit;
    detail::BoundedInflater inflater(detail::base64DecodedLength(text), room);
    if (decodeCompressedWith(inflater, text))
        return decoded(room.first(inflater.produced()));
    if (inflater.roomExhausted())
        return doesNotFit;
    // As decodeEncryptedFile: decoded as it stands.
    const std::size_t length = detail::base64DecodedLength(text);
    if (length > room.size())
        return doesNotFit;
    if (!detail::decodeBase64Into(text, room.data()))
        return refused;
    return decoded(room.first(length));
}

InPlaceLayout inPlaceLayout(std::size_t fileSize) noexcept {
    // The container starts on a cache line of its own, after the whole file.
    const std::size_t containerAt = (fileSize + 63) / 64 * 64;
    const std::size_t containerRoom = fileSize / 4 * 3;
    return {containerAt, containerRoom, containerAt + containerRoom};
}

} // namespace orvantel::codec
