#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvantel::cli {

// A read-only view of a whole regular file, straight from the page cache: a 100 MB document costs
// no anonymous memory, no zero-filling and no copy. Unmapped when dropped or released.
class FileMapping {
public:
    FileMapping() = default;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping() { release(); }

    // Maps `size` bytes of fd from its start; false if the file system refuses (then read instead).
    // Nothing is read in up front (refusing a huge file that is no document must not cost the
    // whole file); follow() keeps a window of it resident.
    [[nodiscard]] bool map(int fd, std::size_t size) noexcept;
    void release() noexcept;

    // For a file read once from start to end: the first `consumed` bytes are done with and leave
    // this process's memory (the page cache keeps them), the next few MiB are mapped ahead.
    void follow(std::size_t consumed) noexcept;

    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t dropped_ = 0;   // leading bytes given back
    std::size_t populated_ = 0; // leading bytes mapped ahead
};

} // namespace orvantel::cli
