#!/usr/bin/env python3
"""Every command without a mouse, and About's Close button with one, through the real program on a
private X display:

the menu titles' access keys open their menus (Alt+F does not type an "f"), an item's access key
runs it (Open shows the file panel), F10 opens the first menu, Mode and Search work through the
menus, a click on About's Close button closes the sheet, and Quit through the keyboard ends the
process.

usage: keyboard_reach_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, differing_rows, wait_for, wait_for_exit
from editor_window import (check, content_region, dimmed, run_scenario, scenario_arguments, wait_for_no_sheet,
                           wait_for_sheet, answer)

TEXT = "# Keys\n\nEvery command from the keyboard."


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def other_windows(session, app, main):
    return [w for w in session.windows_of(app) if w[0] != main[0]]


def close_button_of(shot, main):
    """The bounding box of About's button row: what differs from the panel's own colour in the strip
    between the content area and the panel's bottom edge."""
    x, y, width, height = content_region(main)
    centre = x + width // 2
    left = centre
    while left > x and not dimmed(*shot.pixel(left, y + 2)):
        left -= 1
    right = 2 * centre - left
    check(right - left > 240, f"the About panel is only {right - left} px wide")
    # The panel hangs from the menu bar, whose height the fonts decide: its bottom edge is found
    # from below, through the dimmed content beside it.
    bottom = y + height - 1
    while bottom > y and dimmed(*shot.pixel(left + 12, bottom - 1)):
        bottom -= 1
    check(bottom - y > 160, f"the About panel is only {bottom - y} px high")
    background = shot.pixel(left + 6, bottom - 3)
    found = []
    for row in range(bottom - 45, bottom - 2):
        for column in range(left + 4, right - 4):
            pixel = shot.pixel(column, row)
            if max(abs(a - b) for a, b in zip(pixel, background)) > 24:
                found.append((column, row))
    check(len(found) > 40, "no button under About's content")
    columns = [c for c, _ in found]
    rows = [r for _, r in found]
    return min(columns), min(rows), max(columns), max(rows), centre


def run(args):
    with XSession(args.artifacts) as session:
        app = session.launch([args.orvantel], "keyboard")
        main = session.wait_for_window(app, title="Orvantel", larger_than=(500, 300))
        session.wait_until_active(main[0])
        region = content_region(main)
        session.type(TEXT)
        session.key("ctrl+m")
        session.settle(1.0)
        preview = session.screenshot("preview-before")  # no cursor blinks in the preview
        session.key("ctrl+m")
        session.settle()
        editor = session.screenshot("editor")

        step("Alt+F opens the File menu; Escape closes it again")
        session.key("alt+f")
        changed_rows = lambda name: len(differing_rows(editor, session.screenshot(name), region))
        wait_for("Alt+F to open the File menu", lambda: changed_rows("file-menu") > 30, interval=0.3)
        session.key("Escape", "Escape")
        wait_for("the menu to close", lambda: changed_rows("file-menu-closed") < 30, interval=0.3)

        step("Alt+F, O: the open panel; Escape closes it")
        session.key("alt+f")
        session.settle(0.4)
        session.key("o")
        panel = wait_for("the open panel", lambda: other_windows(session, app, main), timeout=20)[0]
        session.wait_until_active(panel[0])
        session.settle()
        session.screenshot("open-panel")
        session.key("Escape")
        wait_for("the open panel to close", lambda: not other_windows(session, app, main), timeout=15)
        session.wait_until_active(main[0])

        step("F10 opens the first menu; its A shows About")
        session.key("F10")
        wait_for("F10 to open the first menu", lambda: changed_rows("first-menu") > 20, interval=0.3)
        session.key("a")
        wait_for_sheet(session, main)
        session.settle()
        about = session.screenshot("about")

        step("a click on About's Close button closes it")
        left, top, right, bottom, centre = close_button_of(about, main)
        check(left > centre - 40, "the Close button is not in the right-hand part of its row")
        session.click((left + right) // 2, (top + bottom) // 2)
        wait_for_no_sheet(session, main)
        check(len(session.windows_of(app)) == 1, "a window appeared")

        step("Alt+M, M switches to the preview, which shows the typed text and nothing more")
        session.key("alt+m")
        session.settle(0.4)
        session.key("m")
        # The same preview as before the menus: no menu key reached the text.
        wait_for("the preview of the typed text alone",
                 lambda: not differing_rows(preview, session.screenshot("preview-after"), region), interval=0.5)

        step("Alt+E, S shows the search bar")
        session.key("alt+e")
        session.settle(0.4)
        session.key("s")
        top_strip = (region[0], region[1], region[2], 60)
        wait_for("the search bar", lambda: differing_rows(preview, session.screenshot("search-bar"), top_strip),
                 interval=0.3)
        session.key("Escape")
        session.settle()

        step("the application menu's Q quits, once the typed text is let go")
        session.key("alt+o")
        session.settle(0.4)
        session.key("q")
        wait_for_sheet(session, main)
        session.settle()
        answer(session, "discard")
        check(wait_for_exit(app, timeout=15) == 0, "the editor ended with a failure status")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
