#!/usr/bin/env python3
"""Links in the Markdown preview and the way back to the editor, through the real program on a
private X display, with a recording stand-in for the desktop's opener (xdg-open) first on PATH:

each kind of link is clicked in the preview; only the http, https and mailto ones reach the
opener, in order; any other opens nothing but shows its address, which Return copies to the
clipboard. Ctrl+M twice then brings the editor back with its caret where it was, so the text typed
next lands there (the saved file tells).

usage: preview_links_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, wait_for, wait_for_exit
from editor_window import (check, content_region, kryp_decrypt, kryp_encrypt, prompt_of, run_scenario,
                           scenario_arguments, wait_for_no_sheet)

PASSWORD = "preview-links"
LINK_BLUE = (0x2C, 0x65, 0xCF)
# One link a paragraph, so that each is a row of its own on the screen.
LINKS = [
    ("https://example.com/page", True),
    ("file:///etc/passwd", False),
    ("http://example.org/plain", True),
    ("javascript:alert(1)", False),
    ("file:///home/u/evil.desktop", False),
    ("mailto:someone@example.com", True),
    ("data:text/html,hello", False),
    ("smb://host/share", False),
    ("ssh://host", False),
    ("evil.sh", False),
]
TEXT = "\n\n".join(f"[link number {i} here](<{address}>)" for i, (address, _) in enumerate(LINKS)) + "\n\nThe end."

OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "{log}"
"""


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def is_link_blue(r, g, b):
    return abs(r - LINK_BLUE[0]) <= 30 and abs(g - LINK_BLUE[1]) <= 30 and abs(b - LINK_BLUE[2]) <= 30


def link_rows(shot, region):
    """The links on the screen, top to bottom, as the point in the middle of each one's first glyphs."""
    x0, y0, width, height = region
    rows = []
    for y in range(y0, y0 + height):
        xs = [x for x in range(x0, x0 + width) if is_link_blue(*shot.pixel(x, y))]
        if len(xs) >= 3:
            rows.append((y, min(xs)))
    links = []
    for y, x in rows:
        if links and y - links[-1][-1][0] <= 2:
            links[-1].append((y, x))
        else:
            links.append([(y, x)])
    return [((min(x for _, x in run)) + 25, (run[0][0] + run[-1][0]) // 2) for run in links]


def clipboard(session):
    read = subprocess.run([sys.executable, "-c", "import tkinter\nroot = tkinter.Tk()\nroot.withdraw()\n"
                           "print(root.clipboard_get(), end='')"], env=session.env(), capture_output=True,
                          text=True, timeout=20)
    return read.stdout


def recorded(log):
    if not os.path.exists(log):
        return []
    with open(log) as file:
        return [line.rstrip("\n") for line in file]


def run(args):
    os.makedirs(args.artifacts, exist_ok=True)
    document = os.path.join(args.artifacts, "links.kryp")
    kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
    opener_dir = os.path.join(args.artifacts, "opener")
    os.makedirs(opener_dir, exist_ok=True)
    log = os.path.join(args.artifacts, "opened.log")
    if os.path.exists(log):
        os.remove(log)
    for name in ("xdg-open", "xdg-email"):
        path = os.path.join(opener_dir, name)
        with open(path, "w") as file:
            file.write(OPENER.format(log=log))
        os.chmod(path, stat.S_IRWXU)

    with XSession(args.artifacts) as session:
        step("open a document of links and show its preview")
        env = {"PATH": opener_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
        app = session.launch([args.orvantel, document], "links", env=env)
        main = session.wait_for_window(app, larger_than=(500, 300))
        prompt = prompt_of(session, main)
        session.wait_until_active(prompt[0])
        session.type(PASSWORD)
        session.key("Tab", "space")
        session.wait_for_title(main[0], "links.kryp")
        wait_for_no_sheet(session, main)
        session.wait_until_active(main[0])
        session.key("ctrl+End")
        session.type("Z")  # the caret the way back must keep: at the end, after "Z"
        session.key("ctrl+m")
        session.settle(1.0)
        shot = session.screenshot("preview-at-the-editors-place")
        check(len(link_rows(shot, content_region(main))) < len(LINKS), "the preview opened at the top, not at the end")

        step("a taller window, the preview at its top")
        session.xdotool("windowsize", "--sync", main[0], "800", "700")
        session.settle(0.5)
        main = (main[0], main[1], *session.geometry(main[0]))
        session.key("ctrl+Home")
        session.settle(1.0)
        shot = session.screenshot("preview")
        links = link_rows(shot, content_region(main))
        check(len(links) == len(LINKS), f"{len(links)} links on the screen, {len(LINKS)} in the document")

        for (address, opens), (x, y) in zip(LINKS, links):
            step(f"click {address}")
            before = len(recorded(log))
            session.click(x, y)
            session.settle(0.8)
            if opens:
                wait_for(f"the opener to be called for {address}", lambda: len(recorded(log)) > before, timeout=15)
                check(recorded(log)[-1] == address, f"the opener got {recorded(log)[-1]!r} for {address}")
                continue
            session.screenshot("unopened-" + address.split(":")[0])
            if address == "file:///etc/passwd" or address == "javascript:alert(1)":
                session.key("Return")  # the choice to copy is the active one
                wait_for(f"{address} on the clipboard", lambda: clipboard(session) == address, timeout=10)
            else:
                session.key("Escape")
            session.settle(0.5)
            check(len(recorded(log)) == before, f"{address} reached the opener")

        step("only the web and mail links reached the opener, once each")
        time.sleep(1.0)
        check(recorded(log) == [address for address, opens in LINKS if opens], f"the opener got {recorded(log)}")

        step("Ctrl+M twice, then typing goes on at the caret")
        session.key("ctrl+m")
        session.settle(0.5)
        session.key("ctrl+m")
        session.settle(0.5)
        session.key("ctrl+m")
        session.settle(0.5)
        session.type("Y")
        session.settle(0.3)
        before = os.stat(document).st_mtime_ns
        session.key("ctrl+s")
        wait_for("the file to be written again", lambda: os.stat(document).st_mtime_ns != before, timeout=15)
        result = kryp_decrypt(args.kryp, document, PASSWORD)
        check(result.returncode == 0, f"kryp decrypt failed: {result.stderr.decode()}")
        saved = result.stdout.decode()
        check(saved == TEXT + "ZY", f"the typed text went elsewhere: begins {saved[:20]!r}, ends {saved[-20:]!r}")

        session.activate(main[0])
        session.key("alt+F4")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
