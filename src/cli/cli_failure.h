#pragma once

#include "cli/exit_status.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace orvantel::cli {

// Thrown by any step that ends the run; main prints "kryp: <message>", then "kryp: <hint>" when
// there is one, and exits with the status. Unwinding lets every owner (temporary output file,
// terminal settings, secrets) clean up.
// Messages start in lower case and name the file they concern ('path', or "standard input");
// after a colon comes the reason as the system or the codec words it.
class CliFailure : public std::runtime_error {
public:
    CliFailure(ExitStatus status, const std::string& message, std::string hint = {})
        : std::runtime_error(message), status_(status), hint_(std::move(hint)) {}

    ExitStatus status() const noexcept { return status_; }
    const std::string& hint() const noexcept { return hint_; }

private:
    ExitStatus status_;
    std::string hint_;
};

[[noreturn]] inline void failUsage(const std::string& message) { throw CliFailure(ExitStatus::usageOrSystem, message); }

// An I/O failure described with the errno that caused it.
[[noreturn]] void failSystem(const std::string& what, int errorNumber);

} // namespace orvantel::cli
