#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace orvantel::codec {

// Overwrites memory so that a secret does not outlive its buffer (OPENSSL_cleanse, which the
// optimiser cannot drop).
void wipe(void* data, std::size_t size) noexcept;

// Memory for a secret. A block of at most lockedBlockLimit bytes (a password, a key, a short text)
// gets pages of its own, locked into memory (mlock) where RLIMIT_MEMLOCK allows, so that it never
// reaches swap or a hibernation image; a refused lock is silently skipped. Larger blocks (the
// plaintext of a document) are ordinary heap memory. freeSecret wipes before it frees.
inline constexpr std::size_t lockedBlockLimit = std::size_t{64} << 10;
void* allocateSecret(std::size_t size);
void freeSecret(void* data, std::size_t size) noexcept;

// Locks the pages under [data, data + size) into memory where the limit allows; silent on refusal.
// The pages stay locked until they are unmapped: another buffer sharing them stays locked too.
void lockInMemory(const void* data, std::size_t size) noexcept;

// Wipes every block it hands back, so a container holding secrets leaves nothing behind when it
// grows, shrinks or dies, on error paths too. Small blocks are locked (allocateSecret).
template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateSecret(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freeSecret(p, n * sizeof(T)); }

    template <typename U>
    friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
        return true;
    }
};

// Bytes that may hold a password, a key or plaintext.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Public bytes: ciphertext, containers, file contents.
using Bytes = std::vector<std::uint8_t>;

} // namespace orvantel::codec
