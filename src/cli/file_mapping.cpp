/*
 * Maps a file read-only and slides a resident window along it as the reader moves forward. map()
 * places the window at the start, follow() gives back pages that are done with and fetches more
 * ahead, and release() unmaps. A null data_ stands for no mapping, and follow() and release() then
 * leave memory alone.
 */
#include "cli/file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <utility>

namespace orvantel::cli {

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool FileMapping::map(int fd, std::size_t size) noexcept {
    release();
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED)
        return false;
    (void)::madvise(address, size, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(address);
    size_ = size;
    dropped_ = 0;
    populated_ = 0;
    follow(0);
    return true;
}

void FileMapping::follow(std::size_t consumed) noexcept {
    if (data_ == nullptr)
        return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // madvise() needs a page-aligned start, so a partly consumed page stays: with 4096-byte pages,
    // 10000 consumed bytes give 8192.
    const std::size_t done = std::min(consumed, size_) / page * page;
    if (done < dropped_) // a new pass from the start
        dropped_ = populated_ = done;
    if (done > dropped_) {
        ::madvise(const_cast<std::uint8_t*>(data_) + dropped_, done - dropped_, MADV_DONTNEED);
        dropped_ = done;
    }
    // Mapped a window at a time in one call, as MAP_POPULATE does for the whole file.
    constexpr std::size_t window = std::size_t{4} << 20;
    // Refills by 8 MiB once less than 4 MiB is left ahead, which keeps the calls rare: follow(0)
    // fetches up to 8 MiB, and the next fetch, up to 16 MiB, waits until consumed passes 4 MiB.
    if (populated_ < size_ && populated_ < consumed + window) {
        const std::size_t from = std::max(populated_, done);
        const std::size_t to = std::min(size_, std::max(populated_, done) + 2 * window);
#ifdef MADV_POPULATE_READ
        ::madvise(const_cast<std::uint8_t*>(data_) + from, to - from, MADV_POPULATE_READ);
#else
        ::madvise(const_cast<std::uint8_t*>(data_) + from, to - from, MADV_WILLNEED);
#endif
        populated_ = to;
    }
}

void FileMapping::release() noexcept {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace orvantel::cli
