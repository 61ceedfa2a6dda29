/*
 * Runs a program as a child under resource limits, with standard input from a file, standard
 * output through a pipe and standard error into a temporary file. The constructor forks and execs;
 * readLine and remainingOutput take output from one buffer that fillBuffer feeds from the pipe.
 * wait reaps the child once and keeps the result in exit_, which kill and the destructor consult.
 * wait does not read the pipe, so a child that prints more than the pipe holds must be read from
 * first.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace orvantel::stress {

namespace {

// Reads errno, so call it directly after the failed system call.
[[noreturn]] void failSystem(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Only async-signal-safe calls between fork and exec: the test process may run threads.
[[noreturn]] void becomeChild(char* const* argv, const ChildLimits& limits, const char* input, int outputWrite,
                              int errorFile) {
    // dup2 clears close-on-exec on the copies, so descriptors 0, 1 and 2 survive the exec while
    // the pipe and error file descriptors close. Status 126 reports a failed setup, 127 a failed
    // exec.
    const int inputFile = ::open(input, O_RDONLY);
    if (inputFile < 0 || ::dup2(inputFile, STDIN_FILENO) < 0 || ::dup2(outputWrite, STDOUT_FILENO) < 0
        || ::dup2(errorFile, STDERR_FILENO) < 0)
        ::_exit(126);
    auto limit = [](int resource, rlim_t value) {
        // Soft and hard limits are equal, so an unprivileged child cannot raise its own bound.
        const rlimit bound{value, value};
        if (::setrlimit(resource, &bound) != 0)
            ::_exit(126);
    };
    if (limits.addressSpace)
        limit(RLIMIT_AS, *limits.addressSpace);
    if (limits.cpuSeconds)
        limit(RLIMIT_CPU, *limits.cpuSeconds);
    if (limits.fileSize) {
        // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
        // instead of ending the child by SIGXFSZ.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, nullptr);
        limit(RLIMIT_FSIZE, *limits.fileSize);
    }
    ::execv(argv[0], argv);
    ::_exit(127);
}

} // namespace

std::string ChildExit::describe() const {
    std::ostringstream text;
    // Tested first because a timed-out child was sent SIGKILL and would otherwise read as an
    // ordinary death by signal.
    if (timedOut)
        text << "killed after running out of time (" << elapsed.count() << " ms)";
    else if (exited)
        text << "exit status " << status;
    else
        text << "ended by signal " << signal << " (" << strsignal(signal) << ")";
    text << ", peak memory " << maxRssKiB / 1024 << " MiB";
    return text.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildLimits& limits,
                           const std::string& standardInput) {
    // Built before the fork because allocating in the child is not async-signal-safe. The pointers
    // borrow from the arguments, and execv needs the closing null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    char errorTemplate[] = "/tmp/orvantel-stress-stderr-XXXXXX";
    const int errorFile = ::mkostemp(errorTemplate, O_CLOEXEC);
    if (errorFile < 0)
        failSystem("mkostemp");
    errorPath_ = errorTemplate;

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        failSystem("pipe2");

    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ < 0)
        failSystem("fork");
    if (pid_ == 0)
        becomeChild(argv.data(), limits, standardInput.c_str(), pipeEnds[1], errorFile);
    ::close(pipeEnds[1]);
    ::close(errorFile);
    // The parent has closed its copy of the write end; while that stayed open, reading would never
    // reach end of file.
    output_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
    if (!exit_) {
        kill();
        wait(std::chrono::seconds(30));
    }
    if (output_ >= 0)
        ::close(output_);
    ::unlink(errorPath_.c_str());
}

bool ChildProcess::fillBuffer(std::chrono::milliseconds timeout) {
    if (outputEnded_)
        return false;
    pollfd ready{output_, POLLIN, 0};
    const int count = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    // A timeout leaves outputEnded_ unset, so a later call can still read. A closed pipe also
    // wakes poll, and the read below then returns 0 and marks the end.
    if (count <= 0)
        return false;
    char chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        outputEnded_ = true;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, even with no time left or after the output has ended. From
        // "ab\ncd" this returns "ab" and keeps "cd", which remainingOutput hands over if no
        // newline follows.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0 || outputEnded_)
            return std::nullopt;
        fillBuffer(left);
    }
}

void ChildProcess::kill(int signal) {
    // Once reaped, the pid may belong to another process; a pid of 0 or below would address a
    // whole group of processes.
    if (!exit_ && pid_ > 0)
        ::kill(pid_, signal);
}

ChildExit ChildProcess::wait(std::chrono::milliseconds runningLimit) {
    if (exit_)
        return *exit_;
    // The limit counts from the child's start, not from this call.
    const auto deadline = started_ + runningLimit;
    ChildExit result;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_)
            break;
        if (done < 0 && errno != EINTR)
            failSystem("wait4");
        // After the SIGKILL the loop goes on until wait4 has reaped the child, so no zombie stays
        // and the usage figures are filled in.
        if (!result.timedOut && std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(pid_, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.maxRssKiB = usage.ru_maxrss;
    exit_ = result;
    return result;
}

std::string ChildProcess::remainingOutput() {
    // A zero timeout takes what the pipe holds now, so the result is complete only once the
    // writers have finished.
    while (fillBuffer(std::chrono::milliseconds(0))) {
    }
    return std::exchange(buffered_, std::string());
}

std::string ChildProcess::errorOutput() const {
    // Reopened by path at each call, so it gives what has been written so far; the destructor
    // removes the file.
    std::ifstream file(errorPath_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace orvantel::stress
