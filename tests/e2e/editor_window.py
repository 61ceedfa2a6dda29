"""What the end-to-end tests know about the editor's window: where its content lies below the menu
bar, how a sheet inside it shows (a dimmed content area with a panel at the top centre), and the
kryp companion for making and reading documents."""

import argparse
import os
import subprocess
import sys
import time

from desktop_session import SessionError, wait_for, wait_for_exit

MENU_BAR = 20  # the menu bar above the content area
PROMPT_SIZE = (300, 200)  # 300 by at least 150, taller by the file's name, the repeat field, a message
SAVE_DIALOG = "Save As"  # the title of Qt's save dialog


def scenario_arguments(description):
    """The options every end-to-end script takes: the two programs and where its artifacts go."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--orvantel", required=True)
    parser.add_argument("--kryp", required=True)
    parser.add_argument("--artifacts", required=True)
    return parser


def run_scenario(run, args):
    """Runs one scenario; a failure says what went wrong and where its screenshots and logs are."""
    try:
        run(args)
    except SessionError as error:
        print(f"FAILED: {error}\nscreenshots and logs: {args.artifacts}", file=sys.stderr)
        return 1
    return 0


def run_named_scenario(description, scenarios, more_arguments=None):
    """The main of a script of several scenarios, each its own ctest entry: the first argument names
    the one to run; `more_arguments` adds options of the script's own to the parser."""
    parser = scenario_arguments(description)
    parser.add_argument("scenario", choices=sorted(scenarios))
    if more_arguments:
        more_arguments(parser)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    status = run_scenario(scenarios[args.scenario], args)
    if status == 0:
        print(f"[{time.strftime('%H:%M:%S')}] all steps passed", flush=True)
    return status


def still_running(process, seconds):
    """Whether `process` is still running after `seconds`."""
    try:
        process.wait(timeout=seconds)
        return False
    except subprocess.TimeoutExpired:
        return True


def close_and_expect_clean_end(session, app, main):
    """Alt+F4 on the main window, and the process ends with status 0."""
    session.activate(main[0])
    session.key("alt+F4")
    status = wait_for_exit(app, timeout=20)
    check(status == 0, f"the editor ended with status {status}")


def check(condition, message):
    if not condition:
        raise SessionError(message)


def kryp_decrypt(kryp, path, password):
    read_end, write_end = os.pipe()
    os.write(write_end, (password + "\n").encode())
    os.close(write_end)
    result = subprocess.run([kryp, "decrypt", "--password-fd", str(read_end), path], pass_fds=(read_end,),
                            capture_output=True, timeout=30)
    os.close(read_end)
    return result


def kryp_encrypt(kryp, text, path, password):
    read_end, write_end = os.pipe()
    os.write(write_end, (password + "\n").encode())
    os.close(write_end)
    result = subprocess.run([kryp, "encrypt", "--password-fd", str(read_end), "-o", path], input=text.encode(),
                            pass_fds=(read_end,), capture_output=True, timeout=30)
    os.close(read_end)
    check(result.returncode == 0, f"kryp encrypt failed: {result.stderr.decode()}")


def content_region(window):
    _, _, x, y, width, height = window
    return (x, y + MENU_BAR, width, height - MENU_BAR)


def below_search_bar(window):
    x, y, width, height = content_region(window)
    return (x, y + 80, width, height - 80)


def wait_for_sheet(session, main, timeout=20):
    wait_for("a sheet", lambda: sheet_shown(session.screenshot("waiting-for-sheet"), main), timeout=timeout,
             interval=0.3)


def prompt_of(session, main):
    """The password sheet, drawn inside the main window at the top centre of its content."""
    wait_for_sheet(session, main)
    x, y, width, _ = content_region(main)
    return (main[0], "", x + (width - PROMPT_SIZE[0]) // 2, y, *PROMPT_SIZE)


def dimmed(r, g, b):
    # The white editor under the sheet's dimming layer.
    return 150 <= r <= 215 and abs(r - g) <= 8 and abs(r - b) <= 8


def sheet_shown(shot, main):
    x, y, width, height = content_region(main)
    corner = (x + 4, y + height - 14, 60, 10)
    return shot.count(corner, dimmed) > 0.8 * 600


def type_new_password(session, password):
    """Types a password being set into the prompt, and again into the repeat field (Tab) below it.
    Return then confirms."""
    session.type(password)
    session.key("Tab")
    session.type(password)


def answer(session, choice):
    """Answers the question sheet from the keyboard. It opens with its default button focused
    (Save; Save As after a failure; Cancel when another program changed the file) and Tab follows the
    buttons from left to right, as this desktop places them: Save, Discard, Cancel; Replace,
    Save As, Cancel; Save As, Close."""
    keys = {"default": [], "discard": ["Tab"], "replace": ["shift+Tab", "shift+Tab"], "cancel": ["Escape"]}[choice]
    if choice != "cancel":
        keys.append("Return")
    session.key(*keys)


def open_save_dialog(session, app, screenshot=None):
    """Ctrl+S in a document that has no file yet: Qt's save dialog, shown, active and settled."""
    session.key("ctrl+s")
    dialog = session.wait_for_window(app, title=SAVE_DIALOG)
    session.wait_until_active(dialog[0])
    session.settle()
    if screenshot:
        session.screenshot(screenshot)
    return dialog


def choose_in_save_dialog(session, path):
    """Types the whole path into the dialog's file name field and accepts it."""
    session.key("ctrl+a")
    session.type(path)
    session.settle(0.3)
    session.key("Return")


def wait_for_no_save_dialog(session, app, timeout=15):
    wait_for("the save dialog to close", lambda: all(w[1] != SAVE_DIALOG for w in session.windows_of(app)),
             timeout=timeout)


def wait_for_no_sheet(session, main, timeout=15):
    wait_for("the sheet to go", lambda: not sheet_shown(session.screenshot("waiting-for-no-sheet"), main),
             timeout=timeout, interval=0.3)
