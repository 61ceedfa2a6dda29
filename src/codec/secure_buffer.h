#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace orvantel::codec {

// Overwrites memory so that a secret does not outlive its buffer (OPENSSL_cleanse, which the
// optimiser cannot drop).
void wipe(void* data, std::size_t size) noexcept;

// Wipes every block it hands back, so a container holding secrets leaves nothing behind when it
// grows, shrinks or dies, on error paths too.
template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        ::operator delete(p);
    }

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
