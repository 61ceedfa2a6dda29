#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace orvantel::stress {

// Limits applied in the child between fork and exec.
struct ChildLimits {
    std::optional<rlim_t> addressSpace; // RLIMIT_AS, bytes
    std::optional<rlim_t> fileSize;     // RLIMIT_FSIZE, bytes; SIGXFSZ is then ignored so writes fail
    std::optional<rlim_t> cpuSeconds;   // RLIMIT_CPU
};

struct ChildExit {
    bool exited = false; // ended by exit(), with `status`
    int status = -1;
    int signal = 0;        // ended by this signal
    bool timedOut = false; // killed by wait() because it ran out of time
    long maxRssKiB = 0;
    std::chrono::milliseconds elapsed{0};

    bool exitedWith(int code) const { return exited && status == code; }
    std::string describe() const;
};

// A program run with its standard output on a pipe that can be read line by line, its standard
// error collected in a file, and standard input from a file or /dev/null.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const ChildLimits& limits = {},
                 const std::string& standardInput = "/dev/null");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output without its line break; nothing at end of output or when
    // `timeout` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    void kill(int signal = SIGKILL);

    // Waits for the end, killing the child once it has run for `runningLimit` since it started.
    ChildExit wait(std::chrono::milliseconds runningLimit);

    // After wait(): what standard output held beyond the lines already read, and standard error.
    std::string remainingOutput();
    std::string errorOutput() const;

private:
    bool fillBuffer(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string errorPath_;
    std::string buffered_;
    bool outputEnded_ = false;
    std::chrono::steady_clock::time_point started_;
    std::optional<ChildExit> exit_;
};

} // namespace orvantel::stress
