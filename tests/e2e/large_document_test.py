#!/usr/bin/env python3
"""A large document in the real program, on a private X display with a window manager: opened
from the command line, its first screen shows while the rest of the text is still going in; a line
typed at the top meanwhile and Ctrl+S write the whole document with the typed line, which kryp
reads back.

usage: large_document_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import random
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, dark, wait_for, wait_for_exit
from editor_window import (check, content_region, kryp_decrypt, kryp_encrypt, prompt_of, run_scenario,
                           scenario_arguments, wait_for_no_sheet)

PASSWORD = "large and patient"
TYPED = "Typed while the text went in. "


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def changelog(size):
    """Short lines, as a changelog has: each one a block of its own in the editor."""
    words = "fix crash when opening café large files naïve update policy Straße build tests 日本語 docs".split()
    generator = random.Random(25)
    parts, length, release = [], 0, 0
    while length < size:
        part = f"orvantel ({release // 100}.{release % 100}-1) unstable; urgency=medium\n\n"
        for _ in range(2 + generator.randrange(5)):
            part += "  *" + "".join(" " + generator.choice(words) for _ in range(3 + generator.randrange(6))) + "\n"
        part += "\n -- Maintainer <maint@example.org>  Thu, 31 Dec 2026 04:53:07 +0000\n\n"
        parts.append(part)
        length += len(part)
        release += 1
    return "".join(parts)


def run(args):
    documents = os.path.join(args.artifacts, "documents")
    os.makedirs(documents, exist_ok=True)
    path = os.path.join(documents, "large.kryp")
    if os.path.exists(path):
        os.remove(path)
    text = changelog(48 * 1024 * 1024)
    kryp_encrypt(args.kryp, text, path, PASSWORD)

    with XSession(args.artifacts) as session:
        step("launch with a 48 MB document of short lines")
        app = session.launch([args.orvantel, path], "large")
        main = session.wait_for_window(app, larger_than=(500, 300))
        prompt = prompt_of(session, main)
        session.wait_until_active(prompt[0])
        session.type(PASSWORD)
        session.key("Tab", "space")

        step("the first screen shows and the window answers while the rest goes in")
        session.wait_for_title(main[0], "large.kryp", timeout=30)
        wait_for_no_sheet(session, main)
        session.wait_until_active(main[0])
        session.key("ctrl+Home")
        session.type(TYPED)
        before = os.stat(path).st_mtime_ns
        session.key("ctrl+s")
        shot = session.screenshot("typed-during-the-fill")
        text_pixels = shot.count(content_region(main), dark)
        check(text_pixels > 500, f"the editor shows no text ({text_pixels} dark pixels)")

        step("the save wrote the whole document with the typed line")
        wait_for("the file to be written again", lambda: os.stat(path).st_mtime_ns != before, timeout=60)
        result = kryp_decrypt(args.kryp, path, PASSWORD)
        check(result.returncode == 0, f"kryp decrypt failed: {result.stderr.decode()}")
        saved = result.stdout.decode()
        check(saved.startswith(TYPED + "orvantel (0.0-1)"),
              f"the typed line is not where it was typed: {saved[:80]!r}")
        check(len(saved) == len(TYPED) + len(text),
              f"the save holds {len(saved)} characters, the document {len(TYPED) + len(text)}")
        check(saved == TYPED + text, "the saved text differs from the document")

        step("closing the window ends the process")
        session.activate(main[0])
        session.key("alt+F4")
        check(wait_for_exit(app, timeout=30) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
