#include "codec/base64.h"
#include "codec/base64_p.h"
#include "codec/compression.h"
#include "codec/document_codec.h"
#include "codec/large_buffer_p.h"
#include "codec/raw_deflate_p.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvantel::codec {

namespace {

// The compressed payload passes through this much scratch memory on its way between zlib and
// base64, so it never exists whole: a multiple of 3 bytes and of 4 characters, small enough for
// the cache.
constexpr std::size_t scratchBytes = 3 * 64 * 1024;
constexpr std::size_t scratchCharacters = scratchBytes / 3 * 4;

// Compresses and base64-encodes in one pass over the container.
std::optional<Bytes> encodeCompressed(std::span<const std::uint8_t> container)
{
    detail::RawDeflater deflater(container);
    if (!deflater.ok())
        return std::nullopt;
    Bytes file;
    detail::reservePopulated(file, detail::base64EncodedLength(deflater.bound()));

    std::array<std::uint8_t, scratchBytes> scratch;
    std::size_t carried = 0; // bytes of an incomplete group of three from the previous piece
    while (!deflater.finished()) {
        const auto written = deflater.deflateInto(scratch.data() + carried, scratch.size() - carried);
        if (!written)
            return std::nullopt;
        const std::size_t available = carried + *written;
        const std::size_t encodable = deflater.finished() ? available : available / 3 * 3;
        const std::size_t at = file.size();
        file.resize(at + detail::base64EncodedLength(encodable));
        detail::encodeBase64Into(scratch.data(), encodable, file.data() + at);
        carried = available - encodable;
        std::copy_n(scratch.data() + encodable, carried, scratch.data());
    }
    return file;
}

// Base64-decodes and inflates in one pass. nullopt when the payload is not one complete stream
// within the inflation bound; the caller then decodes the text as it stands.
std::optional<Bytes> decodeCompressed(std::string_view text)
{
    detail::BoundedInflater inflater(detail::base64DecodedLength(text));
    std::array<std::uint8_t, scratchBytes> scratch;
    for (std::size_t at = 0; at < text.size(); at += scratchCharacters) {
        const std::string_view piece = text.substr(at, scratchCharacters);
        const bool last = at + piece.size() == text.size();
        // "=" may only end the whole text, so only the last piece is decoded with padding.
        const bool decoded = last ? detail::decodeBase64Into(piece, scratch.data())
                                  : detail::decodeBase64Quanta(piece, scratch.data());
        if (!decoded)
            return std::nullopt;
        const std::size_t size = last ? detail::base64DecodedLength(piece) : piece.size() / 4 * 3;
        if (!inflater.feed(std::span(scratch.data(), size), last))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    return inflater.take();
}

} // namespace

Result<Bytes> encodeEncryptedFile(std::span<const std::uint8_t> container)
{
    if (container.size() <= compressionThreshold)
        return encodeBase64(container);
    auto file = encodeCompressed(container);
    if (!file)
        return compressionFailedError();
    return std::move(*file);
}

Result<Bytes> decodeEncryptedFile(std::span<const std::uint8_t> fileBytes)
{
    // Base64 is pure ASCII, so the strict decoder also rejects every file that is not UTF-8; both
    // cases report the same error.
    const std::string_view text(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size());
    if (text.size() % 4 != 0)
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

} // namespace orvantel::codec
