/*
 * Gives the stress tests whole-file reads and writes, a temporary folder and a way to open
 * encrypted files with the codec alone. File helpers throw std::runtime_error on failure, whereas
 * opening with the codec turns read, decoding and decryption failures into a description the test
 * can compare.
 */
#include "stress_files.h"

#include "codec/document_codec.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvantel::stress {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // Opening at the end lets tellg give the size, which is why the position goes back to 0 before
    // reading. An empty file yields an empty string.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush makes buffered write errors show up here instead of being lost in the destructor.
    // A file that could not be opened is caught here too, since the stream is already in a failed
    // state.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

Opened openWithCodec(const std::string& path, std::string_view password) {
    std::string bytes;
    try {
        bytes = readBytes(path);
    } catch (const std::runtime_error& error) {
        // Both alternatives are std::string, so the index has to pick one: 0 is text, 1 is a
        // failure.
        return {std::variant<std::string, std::string>(std::in_place_index<1>, error.what())};
    }
    auto container = codec::decodeEncryptedFile(bytesOf(bytes));
    if (!container)
        return {std::variant<std::string, std::string>(std::in_place_index<1>, container.error().description)};
    auto text = codec::decryptDocument(container.value(), password);
    if (!text)
        return {std::variant<std::string, std::string>(std::in_place_index<1>, text.error().description)};
    return {std::variant<std::string, std::string>(
        std::in_place_index<0>, std::string(reinterpret_cast<const char*>(text.value().data()), text.value().size()))};
}

std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X characters
    // in place, so pattern holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvantel-stress-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string executableFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

} // namespace orvantel::stress
