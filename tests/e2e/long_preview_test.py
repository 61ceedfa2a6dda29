#!/usr/bin/env python3
"""A long Markdown preview in the real program, on a private X display with a window manager:
Ctrl+End right after Ctrl+M on a 10 MiB document shows its last lines at once, while the rest is
still being built; Ctrl+Home goes back to its first lines; the Edit menu's Copy and Select All
work while the preview's pages hold the keyboard; Shift+Ctrl+End selects from a click to the end
of the document. (The clipboard is read through Tk, which takes no more than a few hundred KiB.)

usage: long_preview_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, differing_rows, wait_for, wait_for_exit
from editor_window import (check, content_region, kryp_encrypt, prompt_of, run_scenario, scenario_arguments,
                           wait_for_no_sheet)

PASSWORD = "a long preview"
FIRST = "The first words of the document."
LAST = "The last words of the document."


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def document(size):
    """Sections of prose, code and quotes, with a first and a last line of their own."""
    words = " with a few words of text" * 24
    parts, length, i = [FIRST + "\n\n"], 0, 0
    while length < size:
        part = f"## Section {i}\n\nParagraph {i}{words}.\n\n```\ncode line {i}\n```\n\n> quoted line {i}\n\n"
        parts.append(part)
        length += len(part)
        i += 1
    parts.append(LAST + "\n")
    return "".join(parts)


def clipboard(session):
    read = subprocess.run([sys.executable, "-c", "import tkinter\nroot = tkinter.Tk()\nroot.withdraw()\n"
                           "print(root.clipboard_get(), end='')"], env=session.env(), capture_output=True,
                          text=True, timeout=60)
    if read.returncode != 0:
        print("clipboard:", read.stderr[-500:], flush=True)
    return read.stdout


def drag_over_the_view(session, region):
    """Selects what the view shows, with the mouse, from its top to its bottom."""
    x, y, width, height = region
    session.xdotool("mousemove", "--sync", str(x + 40), str(y + 8))
    session.xdotool("mousedown", "1")
    session.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2))
    session.xdotool("mousemove", "--sync", str(x + width - 40), str(y + height - 8))
    session.xdotool("mouseup", "1")


def run(args):
    os.makedirs(args.artifacts, exist_ok=True)
    path = os.path.join(args.artifacts, "long.kryp")
    if os.path.exists(path):
        os.remove(path)
    text = document(10 * 1024 * 1024)
    kryp_encrypt(args.kryp, text, path, PASSWORD)

    with XSession(args.artifacts) as session:
        step("open a 10 MiB Markdown document")
        app = session.launch([args.orvantel, path], "long")
        main = session.wait_for_window(app, larger_than=(500, 300))
        prompt = prompt_of(session, main)
        session.wait_until_active(prompt[0])
        session.type(PASSWORD)
        session.key("Tab", "space")
        session.wait_for_title(main[0], "long.kryp", timeout=60)
        wait_for_no_sheet(session, main)
        session.wait_until_active(main[0])
        region = content_region(main)

        step("Ctrl+M and at once Ctrl+End: the last lines show")
        session.key("ctrl+m", "ctrl+End")
        session.settle(0.8)
        session.screenshot("the-end")
        drag_over_the_view(session, region)
        session.key("ctrl+c")
        shown = clipboard(session)
        check(LAST in shown, f"the view does not show the document's end: {shown[-200:]!r}")
        check(FIRST not in shown, "the view shows the document's start, not its end")

        step("Ctrl+Home goes back to the first lines; the Edit menu's Copy copies them")
        session.key("ctrl+Home")
        session.settle(0.5)
        drag_over_the_view(session, region)
        session.key("alt+e")
        session.settle(0.4)
        session.key("c")
        wait_for("the Edit menu's Copy", lambda: FIRST in clipboard(session), timeout=10)
        check(LAST not in clipboard(session), "the start of the preview copied its end")

        step("the Edit menu's Select All selects what the view shows")
        session.click(region[0] + region[2] // 2, region[1] + region[3] - 4)  # no selection
        session.settle(0.4)
        before = session.screenshot("before-select-all")
        session.key("alt+e")
        session.settle(0.4)
        session.key("a")
        session.settle(0.6)
        after = session.screenshot("after-select-all")
        changed = len(differing_rows(before, after, region))
        check(changed > region[3] // 4, f"Select All changed {changed} rows of the view")

        step("at the end, a click and Shift+Ctrl+End select to the document's last line")
        session.key("ctrl+End")
        session.settle(0.6)
        session.click(region[0] + 60, region[1] + region[3] // 3)
        session.key("shift+ctrl+End")
        session.settle(0.5)
        session.key("ctrl+c")
        selected = clipboard(session)
        check(selected.rstrip().endswith(LAST), f"the selection did not reach the end: {selected[-80:]!r}")
        check(LAST not in selected.rstrip()[:-len(LAST)] and len(selected) > len(LAST) + 20,
              f"the selection is not from the click: {selected[:80]!r}")

        step("closing the window ends the process")
        session.activate(main[0])
        session.key("alt+F4")
        check(wait_for_exit(app, timeout=30) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
