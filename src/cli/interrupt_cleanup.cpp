#include "cli/interrupt_cleanup.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <atomic>

namespace orvantel::cli {

namespace {

// Written by the main flow, read by the handler: plain storage published through an atomic flag.
int terminalFd = -1;
termios terminalSettings{};
std::atomic<bool> terminalRegistered{false};

std::atomic<const codec::AtomicFile*> stagingFile{nullptr};

// SIGBUS: a mapped input file that another process truncates under us.
constexpr int terminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                      SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGBUS};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<const codec::AtomicFile*>::is_always_lock_free,
              "the signal handler relies on lock-free flags");

extern "C" void onTerminatingSignal(int signalNumber) {
    const int savedErrno = errno;
    if (terminalRegistered.load())
        ::tcsetattr(terminalFd, TCSANOW, &terminalSettings);
    if (const codec::AtomicFile* file = stagingFile.load())
        file->removeStagingNameNow();
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the re-raised signal is delivered on return.
    ::raise(signalNumber);
}

} // namespace

void installInterruptCleanup() {
    for (const int signalNumber : terminatingSignals) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onTerminatingSignal;
        ::sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void registerTerminalToRestore(int fd, const termios* original) noexcept {
    terminalRegistered.store(false);
    if (original == nullptr)
        return;
    terminalFd = fd;
    terminalSettings = *original;
    terminalRegistered.store(true);
}

void registerStagingFile(const codec::AtomicFile* file) noexcept { stagingFile.store(file); }

} // namespace orvantel::cli
