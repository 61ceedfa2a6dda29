/*
 * Encrypts a text and encodes the resulting container into file bytes, naming in the exception
 * which of the two codec steps failed, so a broken fixture is not mistaken for a failing test.
 */
#include "kryp_bytes.h"

#include "codec/document_codec.h"

#include <stdexcept>

namespace orvantel::test {

std::string encryptedFile(std::string_view text, std::string_view password) {
    auto container = codec::encryptDocument(text, password);
    if (!container)
        throw std::runtime_error("encryptDocument: " + container.error().description);
    auto file = codec::encodeEncryptedFile(container.value());
    if (!file)
        throw std::runtime_error("encodeEncryptedFile: " + file.error().description);
    return std::string(reinterpret_cast<const char*>(file.value().data()), file.value().size());
}

} // namespace orvantel::test
