#pragma once

#include <string>
#include <string_view>

namespace orvantel::strength {

// Guesses per second of an attacker who holds a document and tries passwords offline. The file's
// password verifier is a single SHA-256, so one current GPU checks about ten billion candidates a
// second; a farm of them is faster still, which the bucket limits below leave room for.
inline constexpr double offlineGuessesPerSecond = 1e10;

enum class StrengthBucket {
    weak,   // guessed within a year at that rate
    fair,   // a year up to ten thousand years
    strong, // longer than that
};

struct PasswordRating {
    StrengthBucket bucket = StrengthBucket::weak;
    double secondsToGuess = 0; // for the guesses zxcvbn estimates at offlineGuessesPerSecond
};

// Rates a password given as UTF-8. The text is copied only into buffers that are wiped before this
// returns; it goes nowhere else.
PasswordRating ratePassword(std::string_view utf8Password);

// "Weak", "Fair" or "Strong".
std::string bucketName(StrengthBucket bucket);

// How long the guessing takes, in words: "guessed offline in about 3 hours".
std::string guessTimeClause(const PasswordRating& rating);

// What to do instead, as a sentence; empty for a strong password.
std::string strengthAdvice(StrengthBucket bucket);

// The time in words: "less than a second", "about 3 hours", "thousands of years".
std::string durationInWords(double seconds);

} // namespace orvantel::strength
