#!/usr/bin/env python3
"""The commands that work while a sheet shows, through the real program on a private X display:

with the password prompt up, Ctrl+M switches the content behind it, Ctrl+Q ends the process and
the window's close button (Alt+F4 through the window manager) ends it too; with About up, the
close button ends the process.

usage: sheet_commands_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, differing_rows, wait_for_exit
from editor_window import (check, content_region, kryp_encrypt, run_scenario, scenario_arguments, wait_for_no_sheet,
                           wait_for_sheet)

TEXT = "# A heading\n\nSome *text* under it, with a [link](https://example.org).\n"
PASSWORD = "sheet-commands"


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def start_with_prompt(session, orvantel, document, name):
    app = session.launch([orvantel, document], name)
    main = session.wait_for_window(app, larger_than=(500, 300))
    session.wait_until_active(main[0])
    wait_for_sheet(session, main)
    check(len(session.windows_of(app)) == 1, "the prompt is a window of its own")
    return app, main


def run(args):
    os.makedirs(args.artifacts, exist_ok=True)
    document = os.path.join(args.artifacts, "sheet.kryp")
    kryp_encrypt(args.kryp, TEXT, document, PASSWORD)

    with XSession(args.artifacts) as session:
        step("Ctrl+M with the prompt up switches the content behind it")
        app, main = start_with_prompt(session, args.orvantel, document, "mode")
        region = content_region(main)
        lower = (region[0], region[1] + 160, region[2], region[3] - 160)  # below the sheet
        session.settle()
        editor_shot = session.screenshot("prompt-over-editor")
        session.key("ctrl+m")
        session.settle(1.0)
        preview_shot = session.screenshot("prompt-over-preview")
        check(differing_rows(editor_shot, preview_shot, lower) or differing_rows(editor_shot, preview_shot, region),
              "Ctrl+M changed nothing while the prompt showed")
        check(len(session.windows_of(app)) == 1, "a window appeared")

        step("the window's close button with the prompt up ends the process")
        session.key("alt+F4")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")

        step("Ctrl+Q with the prompt up ends the process")
        app, main = start_with_prompt(session, args.orvantel, document, "quit")
        session.key("ctrl+q")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")

        step("About from the menu; Escape closes it; with it up again, the close button ends the process")
        app = session.launch([args.orvantel], "about")
        main = session.wait_for_window(app, title="Orvantel", larger_than=(500, 300))
        session.wait_until_active(main[0])
        _, _, x, y, _, _ = main
        for attempt in range(2):
            session.click(x + 30, y + 10)  # the application menu, first in the bar
            session.settle(0.4)
            session.key("Down", "Return")
            wait_for_sheet(session, main)
            session.screenshot("about")
            check(len(session.windows_of(app)) == 1, "About is a window of its own")
            if attempt == 0:
                session.key("Escape")
                wait_for_no_sheet(session, main)
        session.key("alt+F4")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
