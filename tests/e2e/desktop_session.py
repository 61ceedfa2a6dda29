#!/usr/bin/env python3
"""What the private desktops of the end-to-end tests share, whichever display server they run:
waiting with a timeout, screenshots and their pixels, and a session's lifetime (a throwaway root
folder with a home and a runtime folder, the processes started in it, each ended at the close).

x_session.XSession (Xvfb, openbox, xdotool) and wayland_session.WaylandSession (headless sway,
wtype, grim) are the two platforms: each starts its display server and says how it types a line,
presses keys, finds windows and takes a picture.
"""

import os
import shutil
import subprocess
import tempfile
import time


class SessionError(AssertionError):
    pass


def wait_for(what, condition, timeout=15.0, interval=0.1):
    """Polls condition() until it returns something true; that value is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SessionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def wait_for_exit(process, timeout=10):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise SessionError(f"the program did not end within {timeout} s")


class Screenshot:
    def __init__(self, path, width, height, rgb):
        self.path = path
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return self.rgb[at], self.rgb[at + 1], self.rgb[at + 2]

    def count(self, region, matches):
        """Pixels inside region (x, y, width, height) for which matches(r, g, b) holds."""
        x0, y0, w, h = region
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x0 + w), min(self.height, y0 + h)
        total = 0
        for y in range(y0, y1):
            row = self.rgb[3 * (y * self.width + x0) : 3 * (y * self.width + x1)]
            for i in range(0, len(row), 3):
                if matches(row[i], row[i + 1], row[i + 2]):
                    total += 1
        return total


def differing_rows(first, second, region):
    """The rows of region (x, y, width, height) in which two screenshots differ."""
    x0, y0, w, h = region
    rows = []
    for y in range(max(0, y0), min(first.height, y0 + h)):
        start, end = 3 * (y * first.width + max(0, x0)), 3 * (y * first.width + min(first.width, x0 + w))
        if first.rgb[start:end] != second.rgb[start:end]:
            rows.append(y)
    return rows


def near(colour, tolerance=40):
    cr, cg, cb = colour
    return lambda r, g, b: abs(r - cr) <= tolerance and abs(g - cg) <= tolerance and abs(b - cb) <= tolerance


def dark(r, g, b):
    return r + g + b < 3 * 110


class DesktopSession:
    """A session's lifetime and the steps both platforms take alike. A platform defines _start()
    (its display server, once the folders exist), env(), key(), _type_line() and screenshot(), and
    may define _after_close() for what it made besides processes and files."""

    folder_prefix = "orvantel-e2e-"

    def __init__(self, artifacts):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.processes = []
        self.shots = 0

    # -- lifetime ---------------------------------------------------------------------------
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()
        self._after_close()
        shutil.rmtree(self.root, ignore_errors=True)

    def _after_close(self):
        pass

    def _log(self, name):
        return os.path.join(self.artifacts, name + ".log")

    # -- processes --------------------------------------------------------------------------
    def desktop_env(self):
        """The variables of a fresh login in the session's folders, whatever the display server."""
        return {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
        }

    # -- input ------------------------------------------------------------------------------
    def type(self, text):
        for i, line in enumerate(text.split("\n")):
            if i:
                self.key("Return")
            if line:
                self._type_line(line)

    def settle(self, seconds=0.6):
        # The program renders on the next turns of its loop; the screen needs a moment to show it.
        time.sleep(seconds)

    # -- pictures ---------------------------------------------------------------------------
    def _screenshot_path(self, name, extension):
        self.shots += 1
        return os.path.join(self.artifacts, f"{self.shots:02d}-{name}.{extension}")
