#!/usr/bin/env python3
"""The editor as a person uses it, on a private X display with a window manager:

write a new document and save it encrypted through Qt's save dialog and the password prompt;
check the file with kryp; open it again in a new process (a wrong password first); search with
yellow highlights; switch to the Markdown preview with the matches in bold; hand a second file
to the running process from another launch; close the window and see the process end.

usage: editing_session_test.py --orvantel PATH --kryp PATH --artifacts DIR
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, dark, differing_rows, near, wait_for, wait_for_exit
from editor_window import (below_search_bar, check, choose_in_save_dialog, content_region, kryp_decrypt,
                           kryp_encrypt, open_save_dialog, prompt_of, run_scenario, scenario_arguments,
                           type_new_password, wait_for_no_save_dialog, wait_for_no_sheet)

YELLOW = (0xFF, 0xCC, 0x00)
RED = (0xFF, 0x3B, 0x30)

PASSWORD = "Correct horse 42"
OTHER_PASSWORD = "second-secret"
# The matches sit below the floating search bar, so the bar hides none of them.
TEXT = ("Orvantel notes\n"
        "first line\n"
        "\n"
        "second paragraph\n"
        "\n"
        "third paragraph\n"
        "\n"
        "a word to find, word after word\n"
        "\n"
        "the last word")
SEARCH = "word"
def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def confirm_password(session, prompt, password, new=False, by_button=False):
    session.wait_until_active(prompt[0])
    if new:
        type_new_password(session, password)
    else:
        session.type(password)
    if by_button:
        session.key("Tab", "space")  # the Confirm button follows the field, left of Cancel
    else:
        session.key("Return")


def main_windows(session, app):
    return [w for w in session.windows_of(app) if w[4] >= 500]


def run(args):
    documents = os.path.join(args.artifacts, "documents")
    os.makedirs(documents, exist_ok=True)
    notes = os.path.join(documents, "notes.kryp")
    other = os.path.join(documents, "other.kryp")
    for stale in (notes, other):
        if os.path.exists(stale):
            os.remove(stale)

    with XSession(args.artifacts) as session:
        # --- a new document, saved encrypted ----------------------------------------------
        step("start the editor without a file")
        app = session.launch([args.orvantel], "first-run")
        main = session.wait_for_window(app, title="Orvantel", larger_than=(500, 300))
        session.wait_until_active(main[0])
        session.settle()
        session.type(TEXT)
        session.settle()
        session.screenshot("typed")

        step("Ctrl+S opens Qt's save dialog")
        open_save_dialog(session, app, screenshot="save-dialog")
        choose_in_save_dialog(session, notes)

        step("the prompt asks for a new password")
        wait_for_no_save_dialog(session, app)
        prompt = prompt_of(session, main)
        check(len(session.windows_of(app)) == 1, "the prompt is a window of its own")
        session.settle()
        session.screenshot("set-a-password")
        confirm_password(session, prompt, PASSWORD, new=True)
        session.wait_for_title(main[0], "notes.kryp")
        wait_for("the saved file", lambda: os.path.exists(notes), timeout=15)
        session.settle()
        session.screenshot("saved")

        step("kryp decrypts the saved file to the typed text")
        result = kryp_decrypt(args.kryp, notes, PASSWORD)
        check(result.returncode == 0, f"kryp decrypt failed: {result.stderr.decode()}")
        check(result.stdout.decode() == TEXT, f"decrypted text differs: {result.stdout!r}")
        check(PASSWORD.encode() not in open(notes, "rb").read(), "the password is in the file")

        step("closing the window ends the process")
        session.activate(main[0])
        session.key("alt+F4")
        check(wait_for_exit(app) == 0, "the editor ended with a failure status")

        # --- the document opened again in a new process -----------------------------------
        step("launch with the file: the prompt asks for its password")
        app = session.launch([args.orvantel, notes], "second-run")
        main = session.wait_for_window(app, larger_than=(500, 300))
        prompt = prompt_of(session, main)
        session.settle()
        shot = session.screenshot("enter-password")
        check(shot.count(prompt[2:], near(RED)) == 0, "an error shows before any attempt")

        step("a wrong password shows the message")
        confirm_password(session, prompt, "not the password")
        session.settle(1.0)
        prompt = prompt_of(session, main)
        shot = session.screenshot("wrong-password")
        red = shot.count(prompt[2:], near(RED))
        check(red > 40, f"no error message in red under the field ({red} red pixels)")
        check(session.title(main[0]) == "Orvantel", "a failed open changed the title")

        step("the right password opens the document")
        confirm_password(session, prompt, PASSWORD, by_button=True)
        session.wait_for_title(main[0], "notes.kryp")
        wait_for_no_sheet(session, main)
        session.wait_until_active(main[0])
        session.settle()
        shot = session.screenshot("opened")
        text_pixels = shot.count(content_region(main), dark)
        check(text_pixels > 500, f"the editor shows no text ({text_pixels} dark pixels)")
        check(shot.count(content_region(main), near(YELLOW)) < 20, "highlights before any search")

        step("Ctrl+S saves the opened text again at once, with its password")
        before = os.stat(notes).st_mtime_ns
        time.sleep(0.05)
        session.key("ctrl+s")
        wait_for("the file to be written again", lambda: os.stat(notes).st_mtime_ns != before, timeout=15)
        result = kryp_decrypt(args.kryp, notes, PASSWORD)
        check(result.returncode == 0 and result.stdout.decode() == TEXT,
              "the opened document did not hold the saved text")
        check(len(session.windows_of(app)) == 1, "saving a known document asked for something")

        step("Ctrl+F and a search word highlight the matches in yellow")
        session.key("ctrl+f")
        session.settle()
        session.type(SEARCH)
        session.settle()
        shot = session.screenshot("search-highlights")
        yellow = shot.count(below_search_bar(main), near(YELLOW))
        check(yellow > 400, f"too few yellow highlight pixels ({yellow})")

        step("Ctrl+M shows the Markdown preview with the matches in bold")
        session.key("ctrl+m")
        session.settle(1.0)
        bold_shot = session.screenshot("preview-bold-matches")
        check(bold_shot.count(below_search_bar(main), near(YELLOW)) < 20,
              "the preview shows yellow highlights instead of emphasis")
        session.key("ctrl+f")  # the search bar goes, and with it the emphasis
        session.settle(1.0)
        plain_shot = session.screenshot("preview-without-search")
        # Only the lines with matches change; in them, bold letters carry clearly more ink.
        region = below_search_bar(main)
        rows = differing_rows(bold_shot, plain_shot, region)
        check(rows, "the preview looks the same with and without the search")
        bold_ink = sum(bold_shot.count((region[0], y, region[2], 1), dark) for y in rows)
        plain_ink = sum(plain_shot.count((region[0], y, region[2], 1), dark) for y in rows)
        check(plain_shot.count(region, dark) > 300, "the preview shows no text")
        check(bold_ink > plain_ink * 1.12,
              f"the matches are not drawn heavier: {bold_ink} dark pixels with, {plain_ink} without")
        step(f"  ink on the lines with matches: {bold_ink} in bold, {plain_ink} plain")

        step("a second launch hands another file to the running window")
        kryp_encrypt(args.kryp, "the other document", other, OTHER_PASSWORD)
        second = session.launch([args.orvantel, other], "handover")
        check(wait_for_exit(second, timeout=15) == 0, "the second launch did not end with status 0")
        prompt = prompt_of(session, main)
        session.settle()
        shot = session.screenshot("handover-prompt")
        check(len(main_windows(session, app)) == 1, "a second main window appeared")
        # The earlier wrong password was followed by the right one: nothing has failed here yet.
        check(shot.count(prompt[2:], near(RED)) == 0, "the hand-over's prompt opens with an earlier error")
        confirm_password(session, prompt, OTHER_PASSWORD)
        session.wait_for_title(main[0], "other.kryp")
        session.settle()
        session.screenshot("other-opened")

        step("closing the window ends the process")
        session.activate(main[0])
        session.key("alt+F4")
        check(wait_for_exit(app) == 0, "the editor ended with a failure status")
        check(not os.listdir(session.runtime) or all(not name.endswith(".socket") for name in os.listdir(session.runtime)),
              "the single-instance socket was left behind")
    step("all steps passed")


def main():
    return run_scenario(run, scenario_arguments(__doc__).parse_args())


if __name__ == "__main__":
    sys.exit(main())
