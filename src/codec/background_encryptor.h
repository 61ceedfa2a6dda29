#pragma once

#include "codec/codec_error.h"
#include "codec/document_codec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvantel::codec {

namespace detail {
struct ChosenRandomness;
}

// A DocumentEncryptor whose sealing, compression, encoding and sink run on a thread of their own,
// so that whoever makes the text goes on with the next piece while the last one is written. The
// sink receives exactly the bytes encryptDocumentTo() makes of the whole text; it is called
// on that thread, and after finish() or the destructor returns never again. write() copies the
// piece and returns at once, reporting the first error the thread has met so far; finish() waits
// for everything and reports the first error of all. Where no thread can be started, the work is
// done in the caller's thread. Every copy of the text is wiped.
class BackgroundEncryptor {
public:
    BackgroundEncryptor(std::string_view password, FileSink sink);
    ~BackgroundEncryptor(); // stops the thread (dropping what it has not written) and joins it
    BackgroundEncryptor(const BackgroundEncryptor&) = delete;
    BackgroundEncryptor& operator=(const BackgroundEncryptor&) = delete;

    [[nodiscard]] std::optional<CodecError> write(std::span<const std::uint8_t> text);
    [[nodiscard]] std::optional<CodecError> finish();

private:
    friend struct detail::ChosenRandomness; // tests choose the salt and nonce
    explicit BackgroundEncryptor(std::unique_ptr<DocumentEncryptor> encryptor);
    void start();

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvantel::codec
