// Starts a program and reports how long it took until the program mapped its first top-level
// window on the X display, then ends it:
//   bench_startup_watch PROGRAM [ARG...]     prints the milliseconds on standard output
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

constexpr int timeoutMs = 30000;

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    // Windows mapped as children of the root are the top-level windows when no manager runs.
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), False);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        close(ConnectionNumber(display.get()));
        execv(argv[1], argv + 1);
        _exit(127);
    }

    bool mapped = false;
    while (!mapped) {
        if (XPending(display.get()) == 0) {
            pollfd connection{ConnectionNumber(display.get()), POLLIN, 0};
            const auto waited = std::chrono::steady_clock::now() - started;
            const int left = timeoutMs
                             - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
            if (left <= 0 || poll(&connection, 1, left) <= 0)
                break;
            if (waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "%s ended before showing a window\n", argv[1]);
                return 1;
            }
        }
        XEvent event;
        XNextEvent(display.get(), &event);
        mapped = event.type == MapNotify && !event.xmap.override_redirect;
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!mapped) {
        std::fprintf(stderr, "%s showed no window within %d ms\n", argv[1], timeoutMs);
        return 1;
    }
    std::printf("%.2f\n", std::chrono::duration<double, std::milli>(elapsed).count());
    return 0;
}
