#!/usr/bin/env python3
"""The editor as a person uses it on a Wayland desktop (sway, headless), through Qt's wayland
platform rather than X11:

open a document given at launch (a wrong password first), with the prompt inside the one window;
edit and save it with Ctrl+S; hand a second file to the running editor from another launch and
see its prompt, without an earlier error, in the focused main window; close the window and see
the process end.

usage: wayland_session_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from desktop_session import dark, near, wait_for, wait_for_exit
from editor_window import (check, content_region, kryp_decrypt, kryp_encrypt, prompt_of, run_scenario,
                           scenario_arguments, wait_for_no_sheet)
from wayland_session import WaylandSession

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import open_root  # noqa: E402

RED = (0xFF, 0x3B, 0x30)
PASSWORD = "wayland horse 7"
OTHER_PASSWORD = "other-secret"
TEXT = "Notes kept on Wayland\n\nsecond paragraph\n"
ADDED = "Added "


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def as_window(view):
    """A sway view in the shape the window helpers take: (id, title, x, y, width, height)."""
    return (view["id"], view["name"], *view["rect"])


def confirm_password(session, main, password):
    session.wait_until_focused(main[0])
    session.type(password)
    session.key("Return")


def run(args):
    with WaylandSession(args.artifacts) as session:
        orvantel = session.reachable_copy(args.orvantel)
        documents = os.path.join(session.root, "documents")
        os.makedirs(documents)
        session.own(documents)
        notes = os.path.join(documents, "notes.kryp")
        other = os.path.join(documents, "other.kryp")
        kryp_encrypt(args.kryp, TEXT, notes, PASSWORD)
        kryp_encrypt(args.kryp, "the other document", other, OTHER_PASSWORD)
        for path in (notes, other):
            session.own(path)

        step("launch with a file: one window, app_id orvantel, the prompt inside it")
        app = session.launch([orvantel, notes], "first")
        view = session.wait_for_view("orvantel")
        main = as_window(view)
        session.wait_until_focused(main[0])
        prompt = prompt_of(session, main)
        session.settle()
        shot = session.screenshot("enter-password")
        check(len(session.views("orvantel")) == 1, "the prompt is a window of its own")
        check(shot.count(prompt[2:], near(RED)) == 0, "an error shows before any attempt")

        step("a wrong password shows the message")
        confirm_password(session, main, "not it")
        session.settle(1.0)
        shot = session.screenshot("wrong-password")
        red = shot.count(prompt[2:], near(RED))
        check(red > 40, f"no error message in red under the field ({red} red pixels)")

        step("the right password opens the document")
        confirm_password(session, main, PASSWORD)
        session.wait_for_title(main[0], "notes.kryp")
        wait_for_no_sheet(session, main)
        shot = session.screenshot("opened")
        check(shot.count(content_region(main), dark) > 300, "the editor shows no text")

        step("typing and Ctrl+S save the edited text")
        before = os.stat(notes).st_mtime_ns
        session.type(ADDED)
        session.key("ctrl+s")
        wait_for("the file to be written again", lambda: os.stat(notes).st_mtime_ns != before, timeout=15)
        result = kryp_decrypt(args.kryp, notes, PASSWORD)
        check(result.returncode == 0 and result.stdout.decode() == ADDED + TEXT,
              f"the saved file holds {result.stdout!r}")

        step("a second launch hands another file over; its prompt shows in the focused main window")
        second = session.launch([orvantel, other], "handover")
        check(wait_for_exit(second, timeout=15) == 0, "the second launch did not end with status 0")
        prompt = prompt_of(session, main)
        session.settle()
        shot = session.screenshot("handover-prompt")
        check(len(session.views("orvantel")) == 1, "a second window appeared")
        check(shot.count(prompt[2:], near(RED)) == 0, "the hand-over's prompt opens with an earlier error")
        session.wait_until_focused(main[0])
        confirm_password(session, main, OTHER_PASSWORD)
        session.wait_for_title(main[0], "other.kryp")
        wait_for_no_sheet(session, main)
        session.screenshot("other-opened")

        step("closing the window ends the process")
        session.swaymsg("[app_id=orvantel]", "kill")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    args = scenario_arguments(__doc__).parse_args()
    if os.geteuid() != 0:
        print("skipped: making the session's throwaway user needs root", file=sys.stderr)
        return 77
    open_root.enter()  # the session's user must be able to run programs
    args.orvantel, args.kryp = os.path.abspath(args.orvantel), os.path.abspath(args.kryp)  # run from the user's home
    return run_scenario(run, args)


if __name__ == "__main__":
    sys.exit(main())
