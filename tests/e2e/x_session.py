#!/usr/bin/env python3
"""A private X desktop for driving the real editor as a person would.

Starts Xvfb on a display number of its own choosing (-displayfd, so parallel runs never collide)
with the openbox window manager, runs programs in it with a fresh home and runtime folder, and
offers the few things a test needs: waiting for windows, typing, pressing keys, screenshots and
counting pixels of a colour (the parts the Wayland session shares live in desktop_session). Every
wait has a timeout; every process started here is ended here.

As a command:  x_session.py smoke PROGRAM [ARTIFACT_DIR]
starts PROGRAM once, waits for its window, closes it and checks that the process ends.
"""

import os
import subprocess
import sys
import tempfile
import time

# The shared parts, named here too: the scenarios import them from the X session.
from desktop_session import (DesktopSession, Screenshot, SessionError, dark, differing_rows,  # noqa: F401
                             near, wait_for, wait_for_exit)

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800


class XSession(DesktopSession):
    def __init__(self, artifacts):
        super().__init__(artifacts)
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.display = None
        self._mapped = set()

    def _start(self):
        self._start_display()
        self._start_window_manager()

    def _start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(self._log("xvfb"), "w"))
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if xvfb.poll() is not None:
                raise SessionError("Xvfb ended before it was ready; see xvfb.log")
            if time.monotonic() > deadline:
                raise SessionError("Xvfb did not report its display in time")
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                time.sleep(0.05)
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def _start_window_manager(self):
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=open(self._log("openbox"), "w"))
        self.processes.append(wm)
        # openbox announces itself on the root window once it manages the screen.
        wait_for("the window manager", lambda: self._run_quiet(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
                 .find("window id") >= 0, timeout=20)

    # -- processes --------------------------------------------------------------------------
    def env(self, extra=None):
        env = self.desktop_env()
        env.update({"DISPLAY": self.display or "", "QT_QPA_PLATFORM": "xcb"})
        # The default fonts the suite runs with this time (scripts/test).
        if os.environ.get("FONTCONFIG_FILE"):
            env["FONTCONFIG_FILE"] = os.environ["FONTCONFIG_FILE"]
        env.update(extra or {})
        return env

    def launch(self, argv, name, cwd=None, env=None, stdout=None):
        """env: extra variables, a value of None removes one; stdout: where standard output goes
        (by default, with standard error, into the program's log)."""
        log = open(self._log(name), "w")
        environment = self.env()
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        process = subprocess.Popen(argv, env=environment, cwd=cwd or self.root,
                                   stdout=log if stdout is None else stdout, stderr=log)
        self.processes.append(process)
        return process

    def _run_quiet(self, argv):
        result = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=20)
        return result.stdout

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=30)
        return result.stdout.strip()

    # -- windows ----------------------------------------------------------------------------
    def windows_of(self, process):
        """Visible top-level windows of a process, as (id, title, x, y, width, height)."""
        found = []
        for line in self.xdotool("search", "--onlyvisible", "--name", ".").split():
            if not line.isdigit():
                continue
            window = line
            pid = self.xdotool("getwindowpid", window)
            if pid != str(process.pid):
                continue
            geometry = self.geometry(window)
            if geometry:
                found.append((window, self.xdotool("getwindowname", window), *geometry))
        return found

    def geometry(self, window):
        """The client area (x, y, width, height) on the screen; xdotool's own figure adds the frame twice."""
        info = self._run_quiet(["xwininfo", "-id", window])
        fields = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        try:
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
        except (KeyError, ValueError):
            return None  # the window went away meanwhile

    def wait_for_window(self, process, title=None, timeout=20, smaller_than=None, larger_than=None):
        def match():
            if process.poll() is not None:
                raise SessionError(f"the program ended (status {process.returncode}) while waiting for a window")
            for window in self.windows_of(process):
                _, name, _, _, width, height = window
                if title is not None and name != title:
                    continue
                if smaller_than and (width >= smaller_than[0] or height >= smaller_than[1]):
                    continue
                if larger_than and (width <= larger_than[0] or height <= larger_than[1]):
                    continue
                return window
            return None
        return wait_for(f"a window titled {title!r}" if title else "a window", match, timeout=timeout)

    def active_window(self):
        return self.xdotool("getactivewindow")

    def activate(self, window_id):
        def active():
            self.xdotool("windowactivate", "--sync", window_id)
            return self.active_window() == window_id
        wait_for(f"window {window_id} to become active", active, timeout=10, interval=0.3)

    def wait_until_active(self, window_id, timeout=10):
        wait_for(f"window {window_id} to take the keyboard", lambda: self.active_window() == window_id,
                 timeout=timeout)

    def title(self, window_id):
        return self.xdotool("getwindowname", window_id)

    def wait_for_title(self, window_id, title, timeout=15):
        wait_for(f"the title {title!r}", lambda: self.title(window_id) == title, timeout=timeout)

    # -- input ------------------------------------------------------------------------------
    def _type_line(self, line):
        self._map_characters(line)
        self.xdotool("type", "--delay", "25", "--", line)

    def _map_characters(self, line):
        """Gives each character beyond ASCII a key of its own before it is typed. Otherwise xdotool
        binds a spare key for the one keystroke and takes it back right after, and a program slow
        to read the new keyboard map (a loaded machine) reads the one already taken back and gets
        another character or none."""
        wanted = sorted({c for c in line if ord(c) > 0x7e} - self._mapped)
        if not wanted:
            return
        free = []
        for entry in self._run_quiet(["xmodmap", "-pke"]).splitlines():
            key, _, keysyms = entry.partition("=")
            fields = key.split()
            if len(fields) == 2 and fields[0] == "keycode" and fields[1].isdigit() and not keysyms.strip():
                free.append(int(fields[1]))
        free.sort(reverse=True)
        if len(free) < len(wanted):
            raise SessionError(f"no free keys left for {len(wanted)} characters")
        expressions = []
        for character in wanted:
            expressions += ["-e", f"keycode {free.pop(0)} = U{ord(character):04X}"]
        subprocess.run(["xmodmap", *expressions], env=self.env(), check=True, timeout=20)
        self._mapped.update(wanted)
        time.sleep(0.5)  # the program takes the new map in before the first of those keystrokes

    def key(self, *keys):
        self.xdotool("key", "--delay", "60", *keys)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

    # -- pictures ---------------------------------------------------------------------------
    def screenshot(self, name):
        path = self._screenshot_path(name, "png")
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, timeout=30,
                       capture_output=True)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, timeout=30,
                             capture_output=True).stdout
        if len(raw) != 3 * SCREEN_WIDTH * SCREEN_HEIGHT:
            raise SessionError(f"unexpected screenshot size for {path}")
        return Screenshot(path, SCREEN_WIDTH, SCREEN_HEIGHT, raw)


def smoke(program, artifacts):
    """Starts program once, waits for its main window, closes it, expects a clean end."""
    with XSession(artifacts) as session:
        app = session.launch([program], "smoke")
        window = session.wait_for_window(app, title="Orvantel", larger_than=(400, 250))
        session.screenshot("smoke-window")
        # On a loaded machine the first key press can arrive before the window manager has
        # settled the focus; ask again rather than fail on timing alone.
        status = None
        for attempt in range(3):
            try:
                session.activate(window[0])
                session.key("alt+F4")
            except SessionError:
                pass  # the window is already gone; the process only has to finish ending
            try:
                status = app.wait(timeout=20)
                break
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise SessionError("the program did not end within 60 s of being closed")
        if status != 0:
            raise SessionError(f"the program ended with status {status}")
    print(f"smoke: {program} showed its window and ended cleanly")


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "smoke":
        try:
            smoke(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else tempfile.mkdtemp(prefix="orvantel-smoke-"))
        except SessionError as error:
            print(f"smoke: FAILED: {error}", file=sys.stderr)
            sys.exit(1)
        sys.exit(0)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
