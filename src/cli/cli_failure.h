#pragma once

#include "cli/exit_status.h"

#include <stdexcept>
#include <string>

namespace orvantel::cli {

// Thrown by any step that ends the run; main prints "kryp: <message>" and exits with the status.
// Unwinding lets every owner (temporary output file, terminal settings, secrets) clean up.
class CliFailure : public std::runtime_error {
public:
    CliFailure(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}

    ExitStatus status() const noexcept { return status_; }

private:
    ExitStatus status_;
};

[[noreturn]] inline void failUsage(const std::string& message)
{
    throw CliFailure(ExitStatus::usageOrSystem, message);
}

// An I/O failure described with the errno that caused it.
[[noreturn]] void failSystem(const std::string& what, int errorNumber);

} // namespace orvantel::cli
