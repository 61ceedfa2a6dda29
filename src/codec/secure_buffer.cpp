#include "codec/secure_buffer.h"

#include <openssl/crypto.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace orvantel::codec {

namespace {

// Small secrets start on a page of their own, so that unlocking one never unlocks another.
constexpr std::size_t secretAlignment = 4096;

std::size_t pageRoundedSize(std::size_t size) {
    return (size + secretAlignment - 1) / secretAlignment * secretAlignment;
}

} // namespace

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0)
        OPENSSL_cleanse(data, size);
}

void lockInMemory(const void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto pageSize = static_cast<std::uintptr_t>(page > 0 ? page : 4096);
    const auto start = reinterpret_cast<std::uintptr_t>(data) / pageSize * pageSize;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    // Best effort: past RLIMIT_MEMLOCK the kernel refuses (ENOMEM, EPERM), and the secret is kept
    // in ordinary memory.
    (void)::mlock(reinterpret_cast<const void*>(start), end - start);
}

void* allocateSecret(std::size_t size) {
    if (size == 0 || size > lockedBlockLimit)
        return ::operator new(size);
    const std::size_t rounded = pageRoundedSize(size);
    // Pages of its own (rounded is a multiple of them), so that locking them locks nothing else.
    void* data = std::aligned_alloc(secretAlignment, rounded);
    if (data == nullptr)
        throw std::bad_alloc();
    (void)::mlock(data, rounded); // refused past RLIMIT_MEMLOCK: the block is still usable
    return data;
}

void freeSecret(void* data, std::size_t size) noexcept {
    if (data == nullptr)
        return;
    if (size == 0 || size > lockedBlockLimit) {
        wipe(data, size);
        ::operator delete(data);
        return;
    }
    const std::size_t rounded = pageRoundedSize(size);
    wipe(data, rounded);
    (void)::munlock(data, rounded); // its own pages: nothing else is unlocked
    std::free(data);
}

} // namespace orvantel::codec
