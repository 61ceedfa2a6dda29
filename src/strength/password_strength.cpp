#include "strength/password_strength.h"

#include "codec/secure_buffer.h"
#include "strength/zxcvbn_heap.h"

#include <zxcvbn.h>

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orvantel::strength {

namespace {

// zxcvbn's work and memory grow with the length; anything beyond this many characters is rated by
// its beginning, which can only make a long password look weaker than it is, never stronger.
constexpr std::size_t ratedCharacters = 256;

constexpr double secondsPerYear = 365.25 * 24 * 3600;
constexpr double weakBelowSeconds = secondsPerYear;
constexpr double fairBelowSeconds = 1e4 * secondsPerYear;

// zxcvbn works on bytes and knows ASCII only: every byte of a multi-byte UTF-8 sequence would count
// as a character drawn from a large alphabet, so "пароль" would rate like twelve random symbols.
// Each non-ASCII character becomes one byte above 0x7F instead (the same character always the same
// byte, so repeats still show), which counts it once. NUL, which would end the C string, becomes
// 0x01.
codec::SecureBytes oneBytePerCharacter(std::string_view utf8) {
    codec::SecureBytes mapped;
    mapped.reserve(std::min(utf8.size(), ratedCharacters) + 1);
    std::size_t i = 0;
    while (i < utf8.size() && mapped.size() < ratedCharacters) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        if (lead < 0x80) {
            mapped.push_back(lead == 0 ? 0x01 : lead);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::uint32_t codePoint = lead & (0x7F >> length);
        std::size_t taken = 1;
        while (taken < length && i + taken < utf8.size()
               && (static_cast<std::uint8_t>(utf8[i + taken]) & 0xC0) == 0x80) {
            codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(utf8[i + taken]) & 0x3F);
            ++taken;
        }
        mapped.push_back(static_cast<std::uint8_t>(0x80 | (codePoint & 0x7F)));
        i += taken;
    }
    mapped.push_back(0);
    return mapped;
}

// zxcvbn works on copies of the password, reversed among other forms, in its stack frames, and
// keeps what it finds in heap blocks. So it runs on a thread of its own, on a stack that is
// unmapped afterwards, and its blocks are wiped as it frees them. Without a thread it runs here.
double estimateBits(const char* password) {
    (void)wipeZxcvbnHeap(); // a rating is still given where zxcvbn's calls cannot be redirected
    struct Job {
        const char* password;
        double bits = 0;
    } job{password};
    constexpr std::size_t stackSize = std::size_t{8} << 20; // reserved; only what zxcvbn touches is used
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pthread_attr_t attributes;
    pthread_t thread;
    bool ran = false;
    if (stack != MAP_FAILED && ::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstack(&attributes, stack, stackSize) == 0) {
            const auto rate = [](void* argument) -> void* {
                auto* rated = static_cast<Job*>(argument);
                rated->bits = ZxcvbnMatch(rated->password, nullptr, nullptr);
                return nullptr;
            };
            ran = ::pthread_create(&thread, &attributes, rate, &job) == 0 && ::pthread_join(thread, nullptr) == 0;
        }
        ::pthread_attr_destroy(&attributes);
    }
    if (stack != MAP_FAILED)
        ::munmap(stack, stackSize);
    return ran ? job.bits : ZxcvbnMatch(password, nullptr, nullptr);
}

std::string countOf(double amount, const char* unit) {
    const long long whole = std::llround(amount);
    std::string text = "about " + std::to_string(whole) + " " + unit;
    if (whole != 1)
        text += "s";
    return text;
}

} // namespace

PasswordRating ratePassword(std::string_view utf8Password) {
    const codec::SecureBytes mapped = oneBytePerCharacter(utf8Password);
    // Asked for no match details, zxcvbn keeps nothing once it returns.
    const double bits = estimateBits(reinterpret_cast<const char*>(mapped.data()));
    PasswordRating rating;
    rating.secondsToGuess = std::exp2(bits) / offlineGuessesPerSecond;
    if (rating.secondsToGuess < weakBelowSeconds)
        rating.bucket = StrengthBucket::weak;
    else if (rating.secondsToGuess < fairBelowSeconds)
        rating.bucket = StrengthBucket::fair;
    else
        rating.bucket = StrengthBucket::strong;
    return rating;
}

std::string bucketName(StrengthBucket bucket) {
    switch (bucket) {
    case StrengthBucket::weak:
        return "Weak";
    case StrengthBucket::fair:
        return "Fair";
    case StrengthBucket::strong:
        return "Strong";
    }
    return {};
}

std::string guessTimeClause(const PasswordRating& rating) {
    const std::string time = durationInWords(rating.secondsToGuess);
    if (rating.bucket == StrengthBucket::strong)
        return "guessing it offline takes " + time;
    return "guessed offline in " + time;
}

std::string strengthAdvice(StrengthBucket bucket) {
    switch (bucket) {
    case StrengthBucket::weak:
        return "Use five or more random words instead.";
    case StrengthBucket::fair:
        return "Five or more random words are stronger.";
    case StrengthBucket::strong:
        return {};
    }
    return {};
}

std::string durationInWords(double seconds) {
    constexpr double minute = 60;
    constexpr double hour = 60 * minute;
    constexpr double day = 24 * hour;
    constexpr double month = secondsPerYear / 12;
    if (!(seconds >= 1)) // NaN too
        return "less than a second";
    if (seconds < minute)
        return countOf(seconds, "second");
    if (seconds < hour)
        return countOf(seconds / minute, "minute");
    if (seconds < day)
        return countOf(seconds / hour, "hour");
    if (seconds < month)
        return countOf(seconds / day, "day");
    if (seconds < secondsPerYear)
        return countOf(seconds / month, "month");
    const double years = seconds / secondsPerYear;
    if (years < 1000)
        return countOf(years, "year");
    if (years < 1e6)
        return "thousands of years";
    return "more than a million years";
}

} // namespace orvantel::strength
