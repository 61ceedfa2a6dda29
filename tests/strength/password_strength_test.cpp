/*
 * Checks the password rating from end to end: the bucket and guessing time that ratePassword
 * gives, the words made from them, and how a rating treats the heap. A parameterised table covers
 * the buckets, and separate tests cover very long input, embedded NULs, wiping of freed blocks and
 * the allocator's settings. The expected buckets depend on the assumed guessing rate and on
 * zxcvbn's dictionaries, so a change to either can move rows near a boundary.
 */
#include "strength/password_strength.h"
#include "strength/zxcvbn_heap.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANTEL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// GCC announces sanitizers by macros, Clang through __has_feature. The nested #if is needed
// because a compiler without __has_feature could not parse the call, even behind a defined() check
// on the same line.
#define ORVANTEL_SANITIZED_HEAP 1
#endif
#endif

using namespace orvantel::strength;

namespace {

// One table row. The label names the row in failure messages and also becomes the test's name, so
// it must stay unique after the conversion below.
struct RatedPassword {
    const char* label;
    std::string password;
    StrengthBucket bucket;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing parameter would be
// printed as raw bytes.
void PrintTo(const RatedPassword& row, std::ostream* out) { *out << row.label; }

class PasswordBuckets : public testing::TestWithParam<RatedPassword> {};

TEST_P(PasswordBuckets, GetsItsBucket) {
    const RatedPassword& row = GetParam();
    const PasswordRating rating = ratePassword(row.password);
    EXPECT_EQ(rating.bucket, row.bucket) << row.label << ": " << rating.secondsToGuess << " s";
}

// Several rows differ in one respect to pin the boundaries: 8, 12 and 16 random characters give
// weak, fair and strong, and the same four words are weak run together but fair with spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordBuckets,
    testing::Values(RatedPassword{"empty", "", StrengthBucket::weak},
                    RatedPassword{"short", "k7!", StrengthBucket::weak},
                    RatedPassword{"eight random characters", "x7#Kp2@v", StrengthBucket::weak},
                    RatedPassword{"dictionary word", "password", StrengthBucket::weak},
                    RatedPassword{"capitalised word with a digit", "Password1", StrengthBucket::weak},
                    RatedPassword{"dictionary word in leet", "Tr0ub4dor&3", StrengthBucket::weak},
                    RatedPassword{"keyboard walk", "qwertyuiop", StrengthBucket::weak},
                    RatedPassword{"keyboard walk over three rows", "1qaz2wsx3edc", StrengthBucket::weak},
                    RatedPassword{"repeated character", std::string(20, 'a'), StrengthBucket::weak},
                    RatedPassword{"four words run together", "correcthorsebatterystaple", StrengthBucket::weak},
                    RatedPassword{"twelve random characters", "hT5mK8qZ2nV7", StrengthBucket::fair},
                    RatedPassword{"four common words", "correct horse battery staple", StrengthBucket::fair},
                    RatedPassword{"long random", "x7#Kp2@vLq9!mZ4w", StrengthBucket::strong},
                    RatedPassword{"five random words", "crab mosaic tulip velvet anchor", StrengthBucket::strong},
                    RatedPassword{"five other random words", "plinth vortex saffron quiver morsel",
                                  StrengthBucket::strong},
                    // Multi-byte characters count once each, not once per byte.
                    RatedPassword{"Cyrillic word", "пароль", StrengthBucket::weak},
                    RatedPassword{"repeated accented letter", "éééééééééééé", StrengthBucket::weak},
                    RatedPassword{"non-ASCII phrase", "Grüße aus München, Zürich und Wien", StrengthBucket::strong},
                    RatedPassword{"emoji pair", "🔑🔒", StrengthBucket::weak}),
    [](const testing::TestParamInfo<RatedPassword>& info) {
        // GoogleTest rejects names with spaces or punctuation, and duplicates too: "non-ASCII
        // phrase" becomes "non_ASCII_phrase", so labels differing only in punctuation would
        // collide. The cast matters because isalnum is undefined for negative char values.
        std::string name;
        for (const char c : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(PasswordRating, LongerPasteIsRatedByItsBeginning) {
    // A pasted megabyte must not cost zxcvbn a path node per byte; the rating stays sensible.
    const std::string huge(1 << 20, 'a');
    EXPECT_EQ(ratePassword(huge).bucket, StrengthBucket::weak);
    // The opening words alone earn the strong bucket; the megabyte of one letter behind them must
    // neither lower it nor slow the rating.
    std::string strongStart = "plinth vortex saffron quiver morsel ";
    strongStart += std::string(1 << 20, 'z');
    EXPECT_EQ(ratePassword(strongStart).bucket, StrengthBucket::strong);
}

TEST(PasswordRating, TimeFollowsTheAssumedGuessingRate) {
    // "password" is among the first guesses: well under a second at ten billion a second.
    EXPECT_LT(ratePassword("password").secondsToGuess, 1.0);
    // The bound is ten thousand years, about 3.2e11 seconds; at ten billion guesses a second that
    // takes over 3e21 guesses.
    EXPECT_GT(ratePassword("crab mosaic tulip velvet anchor").secondsToGuess, 1e4 * 365.25 * 86400);
}

TEST(PasswordRating, EmbeddedNulDoesNotEndTheText) {
    // The length is explicit because construction from a plain literal would stop at the NUL and
    // leave just "a". It counts 2 characters for "a" and the NUL plus 35 for the phrase, 37 in
    // all; adjust it when changing the text.
    const std::string withNul("a\0plinth vortex saffron quiver morsel", 37);
    EXPECT_EQ(ratePassword(withNul).bucket, StrengthBucket::strong);
}

TEST(PasswordRating, WipesTheBlocksZxcvbnFrees) {
    // Other tests in this process may already have raised the counter, so only its growth past
    // this baseline proves anything.
    const std::size_t before = zxcvbnBlocksWiped();
    EXPECT_EQ(ratePassword("Tr0ub4dor&3").bucket, StrengthBucket::weak);
    EXPECT_TRUE(wipeZxcvbnHeap());
    EXPECT_GT(zxcvbnBlocksWiped(), before);
}

// The heap's settings are the user's (MALLOC_PERTURB_, a debugging run's mallopt): a rating keeps
// them as it found them. Checked in a child process, whose setting changes nothing here.
TEST(PasswordRating, KeepsTheHeapsSettingsAsFound) {
#ifdef ORVANTEL_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
    // The statement must end in exit, since returning from it fails the death test. Status 0 means
    // the fill was still active after the rating: the complement of 0x33 is 0xCC. The volatile
    // pointer keeps the compiler from reasoning about the contents of a fresh malloc.
    EXPECT_EXIT(
        {
            ::mallopt(M_PERTURB, 0x33);
            (void)ratePassword("crab mosaic tulip velvet anchor");
            // With a perturb byte set, glibc fills each block it hands out with its complement.
            constexpr std::size_t size = 4096; // past the per-thread cache, which skips the fill
            auto* volatile block = static_cast<unsigned char*>(std::malloc(size));
            const bool filled = std::all_of(block, block + size, [](unsigned char c) { return c == 0xCC; });
            std::exit(filled ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

struct Duration {
    double seconds;
    const char* words;
};

TEST(DurationInWords, PicksTheLargestWholeUnit) {
    // Values are rounded within their unit: 90 seconds is 1.5 minutes and reads as 2, while 100
    // days is about 3.3 months and reads as 3. A count of one takes the singular, and the longest
    // spans give no count at all.
    const Duration table[] = {
        {0, "less than a second"},
        {0.4, "less than a second"},
        {1, "about 1 second"},
        {42, "about 42 seconds"},
        {90, "about 2 minutes"},
        {3 * 3600, "about 3 hours"},
        {86400, "about 1 day"},
        {20 * 86400, "about 20 days"},
        {100 * 86400, "about 3 months"},
        {22 * 365.25 * 86400, "about 22 years"},
        {5000 * 365.25 * 86400, "thousands of years"},
        {1e20, "more than a million years"},
    };
    for (const Duration& row : table)
        EXPECT_EQ(durationInWords(row.seconds), row.words) << row.seconds;
}

TEST(RatingWords, WeakSaysSoAndSuggestsAPassphrase) {
    const PasswordRating weak = ratePassword("dragon");
    EXPECT_EQ(bucketName(weak.bucket), "Weak");
    // The clause changes its form with the rating: the weak one reads "guessed offline in", the
    // strong one "guessing it offline takes".
    EXPECT_EQ(guessTimeClause(weak), "guessed offline in less than a second");
    EXPECT_NE(strengthAdvice(weak.bucket).find("five or more random words"), std::string::npos);

    const PasswordRating strong = ratePassword("crab mosaic tulip velvet anchor");
    EXPECT_EQ(bucketName(strong.bucket), "Strong");
    EXPECT_EQ(guessTimeClause(strong), "guessing it offline takes more than a million years");
    EXPECT_TRUE(strengthAdvice(strong.bucket).empty());
}

} // namespace
