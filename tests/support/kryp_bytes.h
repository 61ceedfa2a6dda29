#pragma once

#include <string>
#include <string_view>

namespace orvantel::test {

// The bytes of a .kryp file holding `text` under `password`, made by the codec directly, with a
// fresh salt and nonce as the editor's saves have. Throws std::runtime_error if the codec fails.
std::string encryptedFile(std::string_view text, std::string_view password);

} // namespace orvantel::test
