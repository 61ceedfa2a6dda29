#!/usr/bin/env python3
"""The user's typed text as the real editor keeps it, on a private X display: every way out of
the document asks while there is something unsaved; a failed save shows in the window with a way
on; a file another program changed is not overwritten without a question; a password being set is
typed twice and a cancelled prompt leaves nothing behind.

usage: unsaved_text_test.py SCENARIO --orvantel PATH --kryp PATH --artifacts DIR
scenarios: ways_out, save_failures, changed_on_disk, first_password_cancel
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, wait_for, wait_for_exit
import editor_window
from editor_window import (answer, check, choose_in_save_dialog, close_and_expect_clean_end, kryp_encrypt,
                           open_save_dialog, still_running, type_new_password, wait_for_no_save_dialog,
                           wait_for_no_sheet, wait_for_sheet)

PASSWORD = "unsaved text password"
TEXT = "what the file held"
TYPED = " and what was typed after"


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def decrypted(kryp, path, password=PASSWORD):
    result = editor_window.kryp_decrypt(kryp, path, password)
    return result.stdout.decode() if result.returncode == 0 else None


def open_in_editor(session, orvantel, path, name, stdout=None):
    """Starts the editor with `path` and types its password; returns the process and its window."""
    app = session.launch([orvantel, path], name, stdout=stdout)
    main = session.wait_for_window(app, larger_than=(500, 300))
    wait_for("the prompt to take the keyboard",
             lambda: session.active_window() in [w[0] for w in session.windows_of(app)], timeout=20)
    session.settle()
    session.type(PASSWORD)
    session.key("Tab", "space")  # the Confirm button follows the field: the prompt's button, clicked
    session.wait_for_title(main[0], os.path.basename(path), timeout=20)
    wait_for_no_sheet(session, main)
    session.wait_until_active(main[0])
    session.settle()
    return app, main


def type_at_end(session, main, text, name):
    """Types at the end of the document; the title then carries the modified mark."""
    session.key("ctrl+End")
    session.type(text)
    session.wait_for_title(main[0], name + "*")


def expect_question(session, main, app, what):
    wait_for_sheet(session, main)
    session.screenshot(what)
    check(still_running(app, 0.5), f"the editor ended at {what} instead of asking")


def wait_for_dialog(session, app, main):
    def dialog():
        others = [w for w in session.windows_of(app) if w[0] != main[0]]
        return others[0] if others else None
    found = wait_for("a file dialog", dialog, timeout=20)
    session.wait_until_active(found[0])
    session.settle()
    return found


# --- scenarios ---------------------------------------------------------------------------------

def ways_out(args):
    """Quit, the close button, File > Open and a hand-over each ask; Cancel keeps the text."""
    with XSession(args.artifacts) as session:
        notes = os.path.join(session.root, "notes.kryp")
        other = os.path.join(session.root, "other.kryp")
        kryp_encrypt(args.kryp, TEXT, notes, PASSWORD)
        kryp_encrypt(args.kryp, "the other document", other, PASSWORD)
        app, main = open_in_editor(session, args.orvantel, notes, "ways-out")

        step("nothing unsaved: the title has no mark")
        check(session.title(main[0]) == "notes.kryp", f"the title is {session.title(main[0])!r}")
        type_at_end(session, main, TYPED, "notes.kryp")

        def by_open_panel():
            session.key("ctrl+o")
            wait_for_dialog(session, app, main)
            session.key("ctrl+a")
            session.type(other)
            session.key("Return")

        def by_handover():
            second = session.launch([args.orvantel, other], "handover")
            check(wait_for_exit(second, timeout=15) == 0, "the second launch did not hand over")

        # Each way out, and what Cancel must leave: the window, the text, the mark.
        ways = [("ctrl+q", lambda: session.key("ctrl+q")),
                ("the close button", lambda: session.key("alt+F4")),
                ("File > Open", by_open_panel),
                ("a hand-over", by_handover)]
        for what, leave in ways:
            step(f"{what} asks first; Cancel keeps the text")
            session.activate(main[0])
            leave()
            expect_question(session, main, app, what.replace(" ", "-").replace(">", ""))
            answer(session, "cancel")
            wait_for_no_sheet(session, main)
            check(still_running(app, 0.5), f"the editor ended after Cancel at {what}")
            check(session.title(main[0]) == "notes.kryp*", f"after {what} the title is {session.title(main[0])!r}")
            check(decrypted(args.kryp, notes) == TEXT, f"{what} wrote the file")

        step("a hand-over answered with Save: the text is saved, then the other file's prompt")
        by_handover()
        expect_question(session, main, app, "handover-save")
        answer(session, "default")
        wait_for("the typed text on disk", lambda: decrypted(args.kryp, notes) == TEXT + TYPED, timeout=15)
        wait_for_sheet(session, main)  # the password prompt for other.kryp
        session.type(PASSWORD)
        session.key("Return")
        session.wait_for_title(main[0], "other.kryp", timeout=20)

        step("Ctrl+Q with nothing unsaved ends at once")
        session.key("ctrl+q")
        check(wait_for_exit(app, timeout=15) == 0, "the editor did not end at once")

        step("Ctrl+Q answered with Discard ends the process and leaves the file as saved")
        app, main = open_in_editor(session, args.orvantel, notes, "discard")
        type_at_end(session, main, " dropped on purpose", "notes.kryp")
        session.key("ctrl+q")
        expect_question(session, main, app, "quit-discard")
        answer(session, "discard")
        check(wait_for_exit(app, timeout=15) == 0, "Discard did not end the editor")
        check(decrypted(args.kryp, notes) == TEXT + TYPED, "Discard changed the file")


def save_failures(args):
    """One table of causes; each failure shows in the window at once and keeps the text unsaved."""
    if os.geteuid() != 0:
        print("needs root for its mounts", file=sys.stderr)
        sys.exit(77)
    with XSession(args.artifacts) as session:
        disk = os.path.join(session.root, "small-disk")
        os.makedirs(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk], check=True)
        try:
            run_save_failures(args, session, disk)
        finally:
            subprocess.run(["umount", "-l", disk], check=False)


def fill(folder):
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as out:
        try:
            while True:
                out.write(b"\0" * 4096)
        except OSError:
            pass


def run_save_failures(args, session, disk):
    elsewhere = os.path.join(session.root, "elsewhere")
    os.makedirs(elsewhere)
    read_only = os.path.join(session.root, "read-only")

    def full_disk(folder, app):
        fill(folder)
        return lambda: os.remove(os.path.join(folder, "filler"))

    def folder_gone(folder, app):
        os.rename(folder, folder + " moved")
        return lambda: os.rename(folder + " moved", folder)

    def read_only_file(folder, app):
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", folder], check=True)
        return lambda: subprocess.run(["umount", folder], check=True)

    def size_limit(folder, app):
        subprocess.run(["prlimit", "--pid", str(app.pid), "--fsize=50:unlimited"], check=True, timeout=10)
        return lambda: subprocess.run(["prlimit", "--pid", str(app.pid), "--fsize=unlimited:unlimited"],
                                      check=True, timeout=10)

    # cause, where the document lies, how the failure is brought about, the system's words for it
    causes = [("the disk is full", disk, full_disk, b"No space left on device"),
              ("the folder no longer exists", os.path.join(session.root, "vanishing"), folder_gone,
               b"No such file or directory"),
              ("the file is read-only", read_only, read_only_file, b"Read-only file system"),
              ("the file-size limit", os.path.join(session.root, "limited"), size_limit, b"File too large")]
    for number, (cause, folder, bring_about, words) in enumerate(causes):
        step(f"{cause}: the save fails in the window at once; the text stays unsaved")
        os.makedirs(folder, exist_ok=True)
        document = os.path.join(folder, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, document, PASSWORD)
        before = open(document, "rb").read()
        read_end, write_end = os.pipe()
        app, main = open_in_editor(session, args.orvantel, document, f"failure-{number}", stdout=write_end)
        os.close(write_end)
        type_at_end(session, main, TYPED, "notes.kryp")
        undo = bring_about(folder, app)
        session.key("ctrl+s")
        expect_question(session, main, app, f"failure-{number}")
        os.set_blocking(read_end, False)
        output = b""
        deadline = time.monotonic() + 10
        while b"\n" not in output and time.monotonic() < deadline:
            try:
                output += os.read(read_end, 4096)
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        check(output.startswith(b"Save error: ") and words in output, f"{cause}: standard output held {output!r}")
        check(session.title(main[0]) == "notes.kryp*", f"{cause}: the title is {session.title(main[0])!r}")
        undo()
        check(open(document, "rb").read() == before, f"{cause}: the failed save changed the document")

        if number == 0:
            step(f"{cause}: Save As from the message writes elsewhere with the same password, no prompt")
            answer(session, "default")
            wait_for_dialog(session, app, main)
            copy = os.path.join(elsewhere, "copy.kryp")
            choose_in_save_dialog(session, copy)
            wait_for("the copy", lambda: decrypted(args.kryp, copy) == TEXT + TYPED, timeout=15)
            session.wait_for_title(main[0], "copy.kryp")
            wait_for_no_sheet(session, main)
            close_and_expect_clean_end(session, app, main)
            continue
        step(f"{cause}: closing the message and saving again once it is mended")
        answer(session, "cancel")
        wait_for_no_sheet(session, main)
        session.activate(main[0])
        session.key("ctrl+s")
        wait_for("the document written", lambda: decrypted(args.kryp, document) == TEXT + TYPED, timeout=15)
        session.wait_for_title(main[0], "notes.kryp")
        close_and_expect_clean_end(session, app, main)

    step("the first save of a new document into a full folder names no file that was not written")
    fill(disk)
    app = session.launch([args.orvantel], "new-into-full")
    main = session.wait_for_window(app, title="Orvantel", larger_than=(500, 300))
    session.wait_until_active(main[0])
    session.settle()
    session.type("a new document")
    open_save_dialog(session, app)
    target = os.path.join(disk, "new.kryp")
    choose_in_save_dialog(session, target)
    wait_for_no_save_dialog(session, app)
    wait_for_sheet(session, main)
    session.wait_until_active(main[0])  # the keyboard back from the closed panel
    session.settle()
    type_new_password(session, PASSWORD)
    session.key("Return")
    session.settle(1.0)
    expect_question(session, main, app, "new-into-full")
    check(session.title(main[0]) == "Orvantel*", f"the title names {session.title(main[0])!r}")
    check(not os.path.exists(target), "a file was left in the full folder")
    step("Save As from the message keeps the password typed for it")
    answer(session, "default")
    wait_for_dialog(session, app, main)
    saved = os.path.join(elsewhere, "new.kryp")
    choose_in_save_dialog(session, saved)
    wait_for("the new document", lambda: decrypted(args.kryp, saved) == "a new document", timeout=15)
    session.wait_for_title(main[0], "new.kryp")
    close_and_expect_clean_end(session, app, main)


def changed_on_disk(args):
    """Another program replaces the file, or rewrites it in place: the save asks first."""
    with XSession(args.artifacts) as session:
        notes = os.path.join(session.root, "notes.kryp")
        kryp_encrypt(args.kryp, TEXT, notes, PASSWORD)
        app, main = open_in_editor(session, args.orvantel, notes, "changed")
        type_at_end(session, main, TYPED, "notes.kryp")

        step("another program replaces the file; Ctrl+S asks, and Cancel keeps both")
        kryp_encrypt(args.kryp, "the other program's text", notes, PASSWORD)
        session.key("ctrl+s")
        expect_question(session, main, app, "replaced")
        answer(session, "cancel")
        wait_for_no_sheet(session, main)
        check(decrypted(args.kryp, notes) == "the other program's text", "Cancel overwrote the other program's text")
        check(session.title(main[0]) == "notes.kryp*", "Cancel marked the text as saved")

        step("rewritten in place (same inode, same size, a new time): Ctrl+S asks again; Replace writes")
        content = open(notes, "rb").read()
        time.sleep(0.02)
        with open(notes, "r+b") as rewrite:
            rewrite.write(content)
        session.activate(main[0])
        session.key("ctrl+s")
        expect_question(session, main, app, "rewritten")
        answer(session, "replace")
        wait_for("the typed text on disk", lambda: decrypted(args.kryp, notes) == TEXT + TYPED, timeout=15)
        session.wait_for_title(main[0], "notes.kryp")

        step("unchanged since the editor wrote it: the next save asks nothing")
        type_at_end(session, main, " more", "notes.kryp")
        session.key("ctrl+s")
        wait_for("the next save", lambda: decrypted(args.kryp, notes) == TEXT + TYPED + " more", timeout=15)
        session.wait_for_title(main[0], "notes.kryp")
        close_and_expect_clean_end(session, app, main)


def first_password_cancel(args):
    """A cancelled first prompt leaves nothing: no title, no file, no typed password."""
    with XSession(args.artifacts) as session:
        documents = os.path.join(session.root, "documents")
        os.makedirs(documents)
        target = os.path.join(documents, "first.kryp")
        app = session.launch([args.orvantel], "first-password")
        main = session.wait_for_window(app, title="Orvantel", larger_than=(500, 300))
        session.wait_until_active(main[0])
        session.settle()
        session.type("a first document")

        step("Ctrl+S, a name, xyz, Escape")
        open_save_dialog(session, app)
        choose_in_save_dialog(session, target)
        wait_for_no_save_dialog(session, app)
        wait_for_sheet(session, main)
        session.type("xyz")
        session.key("Escape")
        wait_for_no_sheet(session, main)
        check(session.title(main[0]) == "Orvantel*", f"the title names {session.title(main[0])!r}")
        check(not os.path.exists(target), "a file was written")

        step("Ctrl+S again starts afresh: the save dialog, then an empty prompt for a new password")
        open_save_dialog(session, app, screenshot="afresh")
        choose_in_save_dialog(session, target)
        wait_for_no_save_dialog(session, app)
        wait_for_sheet(session, main)
        session.screenshot("set-a-password-again")
        step("a repeat that differs saves nothing")
        session.type("abc")
        session.key("Tab")
        session.type("abd")
        session.key("Return")
        session.settle(1.0)
        check(not os.path.exists(target), "a mistyped repeat saved the document")
        step("the same password twice and Return save it")
        session.key("BackSpace")
        session.type("c")
        session.key("Return")
        wait_for("the document", lambda: os.path.exists(target), timeout=15)
        check(decrypted(args.kryp, target, "abc") == "a first document", "not saved under the typed password")
        session.wait_for_title(main[0], "first.kryp")
        close_and_expect_clean_end(session, app, main)


SCENARIOS = {f.__name__: f for f in (ways_out, save_failures, changed_on_disk, first_password_cancel)}


def main():
    return editor_window.run_named_scenario(__doc__, SCENARIOS)


if __name__ == "__main__":
    sys.exit(main())
