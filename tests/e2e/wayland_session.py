#!/usr/bin/env python3
"""A private headless Wayland desktop for driving the real editor as a person would.

Starts the sway compositor with its headless backend, as a throwaway unprivileged user made for
the session (sway refuses to run as root), and runs programs there as that user with Qt's wayland
platform. Offers what a test needs: the compositor's window tree (titles, app_id, focus), typing
through the virtual-keyboard protocol (wtype) and screenshots (grim); the session's lifetime, the
waits and the pixel counting are desktop_session's, as for the X session. Every wait has a timeout;
every process and the user made here are removed here.
"""

import glob
import json
import os
import pwd
import shutil
import subprocess

from desktop_session import DesktopSession, Screenshot, SessionError, wait_for

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800
# Qt 6.4 drops the first key when a virtual keyboard's keymap arrives with it: wait first.
KEYMAP_SETTLE_MS = "300"

SWAY_CONFIG = f"""\
output HEADLESS-1 mode {SCREEN_WIDTH}x{SCREEN_HEIGHT} position 0 0
default_border none
default_floating_border none
focus_on_window_activation focus
seat * hide_cursor 0
"""


class WaylandSession(DesktopSession):
    folder_prefix = "orvantel-wayland-"

    def __init__(self, artifacts):
        super().__init__(artifacts)
        os.chmod(self.root, 0o755)
        self.user = None
        self.wayland_display = None
        self.sway_socket = None
        self.fonts = None

    def _start(self):
        self._make_user()
        self._start_compositor()

    def _make_user(self):
        name = f"orvwl{os.getpid() % 1000000}"
        subprocess.run(["useradd", "--no-create-home", "--home-dir", self.home, "--shell", "/usr/sbin/nologin",
                        "--user-group", name], check=True, capture_output=True, timeout=30)
        self.user = name
        entry = pwd.getpwnam(name)
        for folder, mode in ((self.home, 0o755), (self.runtime, 0o700)):
            os.makedirs(folder)
            os.chown(folder, entry.pw_uid, entry.pw_gid)
            os.chmod(folder, mode)
        config = os.path.join(self.home, "sway.config")
        with open(config, "w") as out:
            out.write(SWAY_CONFIG)
        os.chmod(config, 0o644)
        # The default fonts the suite runs with this time (scripts/test), where the user can read them.
        if os.environ.get("FONTCONFIG_FILE"):
            self.fonts = shutil.copy(os.environ["FONTCONFIG_FILE"], os.path.join(self.home, "fonts.conf"))
            os.chmod(self.fonts, 0o644)

    def reachable_copy(self, program):
        """A copy of `program` that the session's user can run: the build may lie in a folder only
        root can enter (/root on a fresh machine)."""
        folder = os.path.join(self.root, "bin")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        copy = shutil.copy(program, os.path.join(folder, os.path.basename(program)))
        os.chmod(copy, 0o755)
        return copy

    def own(self, path):
        """Hands a file or folder made by the test to the session's user."""
        entry = pwd.getpwnam(self.user)
        os.chown(path, entry.pw_uid, entry.pw_gid)

    def _start_compositor(self):
        extra = {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
                 "WLR_HEADLESS_OUTPUTS": "1"}
        sway = self.launch(["sway", "--config", os.path.join(self.home, "sway.config")], "sway", extra=extra,
                           wayland=False)

        def ready():
            if sway.poll() is not None:
                with open(self._log("sway"), errors="replace") as log:
                    last = "".join(log.readlines()[-15:])
                raise SessionError(f"sway ended before it was ready; the end of sway.log:\n{last}")
            displays = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
            sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            if displays and sockets:
                return os.path.basename(displays[0]), sockets[0]
            return None
        self.wayland_display, self.sway_socket = wait_for("the compositor", ready, timeout=30)
        wait_for("the compositor's output", lambda: self.outputs(), timeout=20)

    def _after_close(self):
        if self.user:
            subprocess.run(["userdel", self.user], capture_output=True, timeout=30)
            self.user = None

    # -- processes --------------------------------------------------------------------------
    def env(self, extra=None, wayland=True):
        env = self.desktop_env()
        env["USER"] = self.user
        if self.fonts:
            env["FONTCONFIG_FILE"] = self.fonts
        if wayland:
            env.update({"WAYLAND_DISPLAY": self.wayland_display, "SWAYSOCK": self.sway_socket,
                        "QT_QPA_PLATFORM": "wayland",
                        # The compositor draws no frames here; Qt's own would shift the content.
                        "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"})
        env.update(extra or {})
        return env

    def _as_user(self, argv, env):
        return ["runuser", "-u", self.user, "--", "env", "-i", *[f"{k}={v}" for k, v in env.items()], *argv]

    def launch(self, argv, name, extra=None, wayland=True):
        log = open(self._log(name), "w")
        process = subprocess.Popen(self._as_user(argv, self.env(extra, wayland)), cwd=self.home, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def run(self, argv, timeout=30):
        return subprocess.run(self._as_user(argv, self.env()), cwd=self.home, capture_output=True, timeout=timeout)

    # -- the compositor's view ---------------------------------------------------------------
    def outputs(self):
        result = self.run(["swaymsg", "-r", "-t", "get_outputs"])
        return json.loads(result.stdout) if result.returncode == 0 and result.stdout.strip() else []

    def tree(self):
        result = self.run(["swaymsg", "-r", "-t", "get_tree"])
        if result.returncode != 0:
            raise SessionError(f"swaymsg failed: {result.stderr.decode()}")
        return json.loads(result.stdout)

    def views(self, app_id=None):
        """Every window (view) in the tree, as dicts with name, app_id, pid, focused and content rect."""
        found = []

        def visit(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                rect, inner = node["rect"], node["window_rect"]
                found.append({"id": node["id"], "name": node.get("name"), "app_id": node.get("app_id"),
                              "pid": node["pid"], "focused": node.get("focused", False),
                              "visible": node.get("visible", False),
                              "rect": (rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"])})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                visit(child)
        visit(self.tree())
        return [v for v in found if app_id is None or v["app_id"] == app_id]

    def wait_for_view(self, app_id, title=None, timeout=20):
        def match():
            for view in self.views(app_id):
                if title is None or view["name"] == title:
                    return view
            return None
        return wait_for(f"a {app_id} window" + (f" titled {title!r}" if title else ""), match, timeout=timeout)

    def focused_view(self):
        return next((v for v in self.views() if v["focused"]), None)

    def wait_until_focused(self, view_id, timeout=10):
        wait_for(f"window {view_id} to have the focus",
                 lambda: (self.focused_view() or {}).get("id") == view_id, timeout=timeout)

    def wait_for_title(self, view_id, title, timeout=15):
        wait_for(f"the title {title!r}",
                 lambda: any(v["id"] == view_id and v["name"] == title for v in self.views()), timeout=timeout)

    def swaymsg(self, *command):
        result = self.run(["swaymsg", *command])
        if result.returncode != 0:
            raise SessionError(f"swaymsg {' '.join(command)} failed: {result.stdout.decode()}{result.stderr.decode()}")

    # -- input ------------------------------------------------------------------------------
    def _wtype(self, *args):
        result = self.run(["wtype", "-s", KEYMAP_SETTLE_MS, *args])
        if result.returncode != 0:
            raise SessionError(f"wtype failed: {result.stderr.decode()}")

    def _type_line(self, line):
        self._wtype("-d", "25", "--", line)

    def key(self, *keys):
        """Keys as xdotool names them: "Tab", "ctrl+s", "space"."""
        args = []
        for key in keys:
            *modifiers, name = key.split("+")
            for modifier in modifiers:
                args += ["-M", modifier]
            args += ["-k", name]
            for modifier in reversed(modifiers):
                args += ["-m", modifier]
            args += ["-s", "60"]
        self._wtype(*args)

    # -- pictures ---------------------------------------------------------------------------
    def screenshot(self, name):
        path = self._screenshot_path(name, "ppm")
        result = self.run(["grim", "-t", "ppm", "-"])
        if result.returncode != 0:
            raise SessionError(f"grim failed: {result.stderr.decode()}")
        data = result.stdout
        with open(path, "wb") as out:
            out.write(data)
        # P6 <width> <height> <max>\n<rgb>
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        at += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise SessionError(f"unexpected screenshot format in {path}")
        width, height = int(fields[1]), int(fields[2])
        return Screenshot(path, width, height, data[at:at + 3 * width * height])
