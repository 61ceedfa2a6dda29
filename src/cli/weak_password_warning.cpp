/*
 * Rates a password and prints advice on stderr when it is weak; it only informs, so the caller
 * carries on either way.
 */
#include "cli/weak_password_warning.h"

#include "strength/password_strength.h"

#include <cstdio>
#include <string_view>

namespace orvantel::cli {

void warnIfWeak(const codec::SecureBytes& password) {
    // The length is passed along because the bytes carry no terminating zero.
    const strength::PasswordRating rating = strength::ratePassword(
        std::string_view(reinterpret_cast<const char*>(password.data()), password.size()));
    if (rating.bucket != strength::StrengthBucket::weak)
        return;
    std::fprintf(stderr, "kryp: weak password: %s. %s\n", strength::guessTimeClause(rating).c_str(),
                 strength::strengthAdvice(rating.bucket).c_str());
}

} // namespace orvantel::cli
