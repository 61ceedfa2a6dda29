/*
 * Words an errno value through strerror and throws it as a CliFailure.
 */
#include "cli/cli_failure.h"

#include <cstring>

namespace orvantel::cli {

void failSystem(const std::string& what, int errorNumber) {
    throw CliFailure(ExitStatus::usageOrSystem, what + ": " + std::strerror(errorNumber));
}

} // namespace orvantel::cli
