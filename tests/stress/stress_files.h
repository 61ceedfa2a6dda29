#pragma once

#include "kryp_bytes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace orvantel::stress {

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, std::string_view bytes);

using test::encryptedFile;

// What the codec makes of a file: its text, or the description of the failure.
struct Opened {
    std::variant<std::string, std::string> result; // text, or failure description
    bool ok() const { return result.index() == 0; }
    const std::string& text() const { return std::get<0>(result); }
    const std::string& failure() const { return std::get<1>(result); }
};
Opened openWithCodec(const std::string& path, std::string_view password);

// Names in a folder, hidden ones included, without "." and "..".
std::set<std::string> folderEntries(const std::string& folder);

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// The folder holding this test's helper executables (beside the running test binary).
std::string executableFolder();

} // namespace orvantel::stress
