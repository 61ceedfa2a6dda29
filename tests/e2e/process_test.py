#!/usr/bin/env python3
"""The editor as a process: what it does at the command line, when a save cannot be written, and
how launches meet the one running editor. Each scenario runs the real program, most of them on a
private X display.

usage: process_test.py SCENARIO --orvantel PATH --kryp PATH --artifacts DIR [--version TEXT]
scenarios: command_line, failed_save, closed_stdout, busy_editor, two_displays, fifo_handover,
           no_dialog_history
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import SessionError, XSession, near, wait_for, wait_for_exit
import editor_window
from editor_window import check, close_and_expect_clean_end, kryp_encrypt, still_running

PASSWORD = "process test password"
TEXT = "a document the editor must not lose"
ADDED = " and what was typed after"
RED = (0xFF, 0x3B, 0x30)  # the prompt's failure message


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def kryp_decrypt(kryp, path, password):
    result = editor_window.kryp_decrypt(kryp, path, password)
    check(result.returncode == 0, f"kryp decrypt failed: {result.stderr.decode()}")
    return result.stdout.decode()


def main_window(session, app, title=None):
    return session.wait_for_window(app, title=title, larger_than=(500, 300))


def main_windows(session, app):
    return [w for w in session.windows_of(app) if w[4] >= 500]


def enter_password(session, app, main, password, title):
    """Confirms the password prompt that asks for a document, then waits for its title."""
    wait_for("the prompt to take the keyboard",
             lambda: session.active_window() in [w[0] for w in session.windows_of(app)], timeout=20)
    session.settle()
    session.type(password)
    session.key("Return")
    session.wait_for_title(main[0], title, timeout=20)


def open_document(session, app, path):
    main = main_window(session, app)
    enter_password(session, app, main, PASSWORD, os.path.basename(path))
    session.wait_until_active(main[0])
    session.settle()
    return main


# --- scenarios ---------------------------------------------------------------------------------

def command_line(args):
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    with tempfile.TemporaryDirectory(prefix="orvantel-cli-") as home:
        base.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))

        def run(argv, env):
            return subprocess.run([args.orvantel, *argv], env=env, capture_output=True, text=True, timeout=30)

        step("--help and --version answer without any display")
        result = run(["--help"], base)
        check(result.returncode == 0, f"--help: status {result.returncode}, {result.stderr!r}")
        check("Usage:" in result.stdout and "--version" in result.stdout, f"--help printed {result.stdout!r}")
        result = run(["--version"], base)
        check(result.returncode == 0, f"--version: status {result.returncode}, {result.stderr!r}")
        check(result.stdout.strip() == f"Orvantel {args.version}", f"--version printed {result.stdout!r}")

        step("an unknown option is refused")
        result = run(["--no-such-option"], dict(base, QT_QPA_PLATFORM="offscreen"))
        check(result.returncode == 1 and "no-such-option" in result.stderr,
              f"unknown option: status {result.returncode}, {result.stderr!r}")

        step("without a display: one line and status 1")
        result = run([os.path.join(home, "notes.kryp")], base)
        lines = result.stderr.strip().splitlines()
        check(result.returncode == 1, f"no display: status {result.returncode}, {result.stderr!r}")
        check(len(lines) == 1 and "display" in lines[0], f"no display: {result.stderr!r}")

        step("a display that cannot be reached: one line and status 1")
        result = run([], dict(base, DISPLAY=":" + str(4000 + os.getpid() % 1000)))
        lines = result.stderr.strip().splitlines()
        check(result.returncode == 1, f"unreachable display: status {result.returncode}, {result.stderr!r}")
        check(len(lines) == 1 and "display" in lines[0], f"unreachable display: {result.stderr!r}")


def failed_save(args):
    with XSession(args.artifacts) as session:
        document = os.path.join(session.root, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
        before = open(document, "rb").read()
        read_end, write_end = os.pipe()
        app = session.launch([args.orvantel, document], "failed-save", stdout=write_end)
        os.close(write_end)
        main = open_document(session, app, document)

        step("a save past the file-size limit fails and the editor stays")
        session.key("ctrl+End")
        session.type(ADDED)
        subprocess.run(["prlimit", "--pid", str(app.pid), "--fsize=50:unlimited"], check=True, timeout=10)
        session.key("ctrl+s")
        check(still_running(app, 2), f"the editor ended (status {app.returncode}) when the save failed")
        output = b""
        os.set_blocking(read_end, False)
        deadline = time.monotonic() + 10
        while b"\n" not in output and time.monotonic() < deadline:
            try:
                output += os.read(read_end, 4096)
            except BlockingIOError:
                time.sleep(0.05)
        check(output.startswith(b"Save error: "), f"standard output held {output!r}")
        check(open(document, "rb").read() == before, "the failed save changed the document")

        step("once the limit is lifted, the text is saved")
        subprocess.run(["prlimit", "--pid", str(app.pid), "--fsize=unlimited:unlimited"], check=True, timeout=10)
        session.activate(main[0])
        session.key("ctrl+s")
        wait_for("the document to be written", lambda: open(document, "rb").read() != before, timeout=15)
        text = kryp_decrypt(args.kryp, document, PASSWORD)
        check(ADDED in text, f"the saved document lacks the typed text: {text!r}")
        close_and_expect_clean_end(session, app, main)
        os.close(read_end)


def closed_stdout(args):
    with XSession(args.artifacts) as session:
        folder = os.path.join(session.root, "documents")
        os.makedirs(folder)
        document = os.path.join(folder, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
        # As in `orvantel | true`: nobody reads standard output any more.
        read_end, write_end = os.pipe()
        os.close(read_end)
        app = session.launch([args.orvantel, document], "closed-stdout", stdout=write_end)
        os.close(write_end)
        main = open_document(session, app, document)

        step("a failed save prints its line into a closed pipe and the editor stays")
        session.key("ctrl+End")
        session.type(ADDED)
        moved = folder + " moved"
        os.rename(folder, moved)
        session.key("ctrl+s")
        check(still_running(app, 2), f"the editor ended (status {app.returncode}) when the save failed")

        step("with the folder back, the text is saved")
        os.rename(moved, folder)
        before = open(document, "rb").read()
        session.activate(main[0])
        session.key("ctrl+s")
        wait_for("the document to be written", lambda: open(document, "rb").read() != before, timeout=15)
        check(ADDED in kryp_decrypt(args.kryp, document, PASSWORD), "the saved document lacks the typed text")
        close_and_expect_clean_end(session, app, main)


def busy_editor(args):
    with XSession(args.artifacts) as session:
        document = os.path.join(session.root, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
        app = session.launch([args.orvantel], "running")
        main = main_window(session, app, title="Orvantel")

        step("a second launch while the running editor is stopped for 3 s")
        os.kill(app.pid, signal.SIGSTOP)
        stopped_at = time.monotonic()
        try:
            second = session.launch([args.orvantel, document], "second")
            ended = not still_running(second, 30)  # generous: a loaded machine starts Qt slowly
            windows = session.windows_of(second)
            time.sleep(max(0.0, 3 - (time.monotonic() - stopped_at)))
        finally:
            os.kill(app.pid, signal.SIGCONT)
        check(ended, "the second launch did not end: it started an editor of its own")
        check(second.returncode == 0, f"the second launch ended with status {second.returncode}")
        check(not windows, "the second launch showed a window")

        step("the running editor takes the document once it runs again")
        enter_password(session, app, main, PASSWORD, "notes.kryp")
        check(len(main_windows(session, app)) == 1, "a second main window appeared")
        close_and_expect_clean_end(session, app, main)


def two_displays(args):
    with tempfile.TemporaryDirectory(prefix="orvantel-tmp-") as shared_tmp, \
            XSession(os.path.join(args.artifacts, "first")) as first, \
            XSession(os.path.join(args.artifacts, "second")) as second:
        # No runtime folder: both launches fall back on the same temporary folder.
        without_runtime = {"XDG_RUNTIME_DIR": None, "TMPDIR": shared_tmp}
        step(f"an editor on {first.display}, then a launch on {second.display}")
        app = first.launch([args.orvantel], "first", env=without_runtime)
        main = main_window(first, app, title="Orvantel")
        other = second.launch([args.orvantel], "second", env=without_runtime)
        try:
            other_main = second.wait_for_window(other, title="Orvantel", larger_than=(500, 300))
        except SessionError as error:
            raise SessionError(f"no window on the second display ({error})")
        check(len(main_windows(first, app)) == 1, "the first editor opened another window")
        private = os.path.join(shared_tmp, f"orvantel-{os.geteuid()}")
        mode = os.stat(private).st_mode & 0o777
        check(mode == 0o700, f"the private folder has mode {mode:o}")
        close_and_expect_clean_end(second, other, other_main)
        close_and_expect_clean_end(first, app, main)


def fifo_handover(args):
    with XSession(args.artifacts) as session:
        fifo = os.path.join(session.root, "pipe.kryp")
        os.mkfifo(fifo)
        document = os.path.join(session.root, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
        app = session.launch([args.orvantel], "running")
        main = main_window(session, app, title="Orvantel")

        step("a FIFO handed over is refused at once, before any password")
        handover = session.launch([args.orvantel, fifo], "fifo-handover")
        check(wait_for_exit(handover, timeout=15) == 0, "the launch with the FIFO did not hand it over")
        box = session.wait_for_window(app, smaller_than=(500, 300), timeout=10)
        session.settle()
        session.screenshot("fifo-refused")
        check(not editor_window.sheet_shown(session.screenshot("no-prompt"), main), "a password was asked for")
        check(session.title(main[0]) == "Orvantel", "the FIFO was taken for a document")

        step("the editor still answers: a document handed over next opens")
        session.activate(box[0])
        session.key("Return")  # the message goes
        session.settle()
        later = session.launch([args.orvantel, document], "document-handover")
        check(wait_for_exit(later, timeout=15) == 0, "the running editor did not take the next document")
        enter_password(session, app, main, PASSWORD, "notes.kryp")
        close_and_expect_clean_end(session, app, main)


def no_dialog_history(args):
    with XSession(args.artifacts) as session:
        app = session.launch([args.orvantel], "dialog")
        main = main_window(session, app, title="Orvantel")
        session.wait_until_active(main[0])
        session.settle()
        session.type("text")

        step("the save dialog is shown and cancelled")
        editor_window.open_save_dialog(session, app)
        session.key("Escape")
        editor_window.wait_for_no_save_dialog(session, app)
        session.activate(main[0])
        session.key("alt+F4")
        editor_window.wait_for_sheet(session, main)  # the typed text is asked about
        editor_window.answer(session, "discard")
        status = wait_for_exit(app, timeout=20)
        check(status == 0, f"the editor ended with status {status}")

        traces = [os.path.join(folder, name) for folder, _, names in os.walk(session.home)
                  for name in names if name.startswith("QtProject")]
        check(not traces, f"the dialog left a record of the folders: {traces}")


SCENARIOS = {f.__name__: f for f in (command_line, failed_save, closed_stdout, busy_editor, two_displays,
                                     fifo_handover, no_dialog_history)}


def main():
    return editor_window.run_named_scenario(
        __doc__, SCENARIOS, lambda parser: parser.add_argument("--version", default=""))


if __name__ == "__main__":
    sys.exit(main())
