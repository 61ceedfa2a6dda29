// kryp: encrypts, decrypts and checks Orvantel documents from scripts and the shell.
#include "cli/cli_failure.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt_cleanup.h"
#include "codec/process_hardening.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#ifndef ORVANTEL_VERSION
#error "ORVANTEL_VERSION must be defined by the build"
#endif

namespace {

using orvantel::cli::ExitStatus;

// Messages go to stderr, since stdout may carry the document; the status comes back as an int so
// that callers can report and return in one statement.
int report(ExitStatus status, const std::string& message, const std::string& hint = {}) {
    std::fprintf(stderr, "kryp: %s\n", message.c_str());
    if (!hint.empty())
        std::fprintf(stderr, "kryp: %s\n", hint.c_str());
    return static_cast<int>(status);
}

int run(const std::vector<std::string>& arguments) {
    using namespace orvantel::cli;
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.showHelp) {
        std::fputs(usageText, stdout);
        // stdout is buffered, so a full disk may show only at the flush; without this check, lost
        // output would still exit with 0.
        return std::fflush(stdout) == 0 ? 0 : report(ExitStatus::usageOrSystem, "cannot write to standard output");
    }
    if (commandLine.showVersion) {
        std::fputs("kryp " ORVANTEL_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : report(ExitStatus::usageOrSystem, "cannot write to standard output");
    }
    switch (commandLine.command) {
    case Command::encrypt:
        runEncrypt(commandLine);
        break;
    case Command::decrypt:
        runDecrypt(commandLine);
        break;
    case Command::check:
        runCheck(commandLine);
        break;
    }
    // Reached whenever a command returns normally, so one that fails has to throw; main() turns
    // the exception into the exit status.
    return static_cast<int>(ExitStatus::success);
}

} // namespace

int main(int argc, char** argv) {
#ifdef NDEBUG
    // kryp holds the password and the plaintext as the editor does: no core file (SIGQUIT's
    // included), no attaching by the user's other processes.
    orvantel::hardenProcess();
#endif
    // Comes before any command runs, so that the handlers are in place by the time a terminal or a
    // staging file is registered.
    orvantel::cli::installInterruptCleanup();
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const orvantel::cli::CliFailure& failure) {
        return report(failure.status(), failure.what(), failure.hint());
    } catch (const std::bad_alloc&) {
        // This handler has to precede the one for std::exception, its base class, which would
        // otherwise take bad_alloc too and print the library's own text.
        return report(ExitStatus::usageOrSystem, "out of memory");
    } catch (const std::exception& error) {
        return report(ExitStatus::usageOrSystem, error.what());
    }
}
