/*
 * Tests that wipe clears exactly the range it is given and that small SecureBytes buffers are held
 * in locked memory. The locking test reads the kernel's count before, during and after the
 * buffers' lifetime, then allocates again with the limit at zero. That limit belongs to the whole
 * process, so the test restores it at the end.
 */
#include "codec/secure_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace orvantel::codec {
namespace {

TEST(SecureBuffer, WipeZeroesTheWholeRange) {
    std::uint8_t bytes[64];
    std::fill(std::begin(bytes), std::end(bytes), 0xA5);
    // Clears indexes 8 to 55; the neighbours 7 and 56 must keep the fill value.
    wipe(bytes + 8, 48);
    EXPECT_TRUE(std::all_of(bytes + 8, bytes + 56, [](auto b) { return b == 0; }));
    EXPECT_EQ(bytes[7], 0xA5);
    EXPECT_EQ(bytes[56], 0xA5);
    wipe(nullptr, 0);
}

// The kernel's count of this process's locked memory, in KiB.
long lockedKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    // No VmLck line was found; the caller's check for a count of at least 0 then fails.
    return -1;
}

TEST(SecureBuffer, SmallSecretsAreLockedInMemoryWhereTheLimitAllows) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer turns mlock into nothing";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer turns mlock into nothing";
#endif
#endif
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20))
        GTEST_SKIP() << "RLIMIT_MEMLOCK below 1 MiB";
    const long before = lockedKiB();
    ASSERT_GE(before, 0);
    {
        SecureBytes password(200, 0x5A);
        SecureBytes key(32, 0x11);
        // Two pages of 4 KiB make the 8.
        EXPECT_GE(lockedKiB(), before + 8) << "a password and a key, a page each";
        SecureBytes plaintext(lockedBlockLimit + 1, 0x33);
        EXPECT_LT(lockedKiB(), before + 16) << "a large plaintext is not locked";
    }
    EXPECT_EQ(lockedKiB(), before) << "freed secrets are unlocked";

    // Refused locks are silent: with no room at all the buffers still work.
    const rlimit none{0, limit.rlim_max};
    // Only the soft limit drops; keeping the hard one lets an unprivileged process raise it again.
    ASSERT_EQ(::setrlimit(RLIMIT_MEMLOCK, &none), 0);
    {
        SecureBytes password(200, 0x5A);
        EXPECT_EQ(password[199], 0x5A);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_MEMLOCK, &limit), 0);
}

} // namespace
} // namespace orvantel::codec
