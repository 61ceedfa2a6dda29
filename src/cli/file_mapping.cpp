#include "cli/file_mapping.h"

#include <sys/mman.h>

#include <utility>

namespace orvantel::cli {

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool FileMapping::map(int fd, std::size_t size) noexcept
{
    release();
    // No MAP_POPULATE: reading a 4 GiB file in before the first byte is looked at would make
    // refusing a file that is not a document cost the whole file. Sequential readahead serves the
    // decoder instead.
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED)
        return false;
    (void)::madvise(address, size, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(address);
    size_ = size;
    return true;
}

void FileMapping::release() noexcept
{
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace orvantel::cli
