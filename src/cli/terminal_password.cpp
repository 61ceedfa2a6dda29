#include "cli/terminal_password.h"

#include "cli/cli_failure.h"
#include "cli/interrupt_cleanup.h"
#include "cli/password_line.h"
#include "codec/unique_fd.h"
#include "codec/write_all.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orvantel::cli {

namespace {

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Echo is off from construction to destruction, and the signal handler knows how to turn it on.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &original_) != 0) {
            const int error = errno;
            failSystem("cannot use the terminal", error);
        }
        termios quiet = original_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        registerTerminalToRestore(fd_, &original_);
        // TCSAFLUSH drops anything typed ahead, so only what is typed after the prompt counts.
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
            const int error = errno;
            registerTerminalToRestore(-1, nullptr);
            failSystem("cannot turn off echo on the terminal", error);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        ::tcsetattr(fd_, TCSANOW, &original_);
        registerTerminalToRestore(-1, nullptr);
    }

private:
    int fd_;
    termios original_{};
};

} // namespace

codec::SecureBytes askPasswordOnTerminal(std::string_view prompt) {
    codec::UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.valid())
        failUsage("no terminal to ask for the password on; use --password-file or --password-fd");

    std::optional<codec::SecureBytes> password;
    {
        EchoOff echoOff(terminal.get());
        // The prompt comes after echo is off, so whoever sees it may type safely.
        if (const int error = codec::writeAll(terminal.get(), asBytes(prompt)); error != 0)
            failSystem("cannot write to the terminal", error);
        password = readPasswordLine(terminal.get(), "the terminal");
    }
    // The Return key was not echoed; move on to the next line ourselves. The password is in hand
    // already, so a terminal that no longer takes output costs nothing but the line break.
    (void)codec::writeAll(terminal.get(), asBytes("\n"));
    if (!password)
        failUsage("no password entered");
    return std::move(*password);
}

} // namespace orvantel::cli
