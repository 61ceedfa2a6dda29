#!/usr/bin/env python3
"""What the editor does with the bytes it is handed, on a private X display: every byte of a
document the user did not edit comes back from a save; a name that is not UTF-8, or a folder's,
opens and saves; files that are no documents are named for what they are before any password; and
a document that does not fit in the memory the process may still take is refused while the open
one stays, as is the preview of one, the text staying ready to save.

usage: document_bytes_test.py SCENARIO --orvantel PATH --kryp PATH --artifacts DIR
scenarios: line_endings, odd_name, odd_folder, not_documents, low_memory, low_memory_preview
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
from x_session import XSession, near, wait_for, wait_for_exit
import editor_window
from editor_window import check, close_and_expect_clean_end

PASSWORD = "bytes test password"
TYPED = "!"
RED = (0xFF, 0x3B, 0x30)  # the prompt's failure message

# Each text is opened, one character is typed at its end, and the save must hold the text and that
# character, byte for byte.
ROUND_TRIPS = [
    ("unix", "one\ntwo\n"),
    ("windows", "one\r\ntwo\r\n"),
    ("old mac", "one\rtwo\r"),
    ("mixed", "a\r\nb\rc\nd"),
    ("paragraph separator", "first\u2029second"),
    ("line separator", "first\u2028second\n"),
    ("no-break space and a blank CRLF line", "a\u00a0b\r\n\r\nc"),
    ("a log pasted into a note, 1 MB", "".join(f"{i:06d} entry of a pasted log" + ("\r" if i % 11 == 0 else "")
                                               + ("\n", "\r\n", "\r")[i % 3] for i in range(30000))),
]

# Each text is opened, the caret put at its start and moved by the keys, the edit made and undone,
# and one character typed at the end: the save must hold the text and that character, byte for
# byte, the line break the edit took out back as it was.
UNDONE_EDITS = [
    ("a join after a CRLF line, undone", "one\ntwo\r\nthree\nfour\n", ["Down", "Down"], ["BackSpace"]),
    ("a CRLF line's end deleted, undone", "one\ntwo\r\nthree\nfour\n", ["Down", "End"], ["Delete"]),
    ("lines over a lone CR deleted, undone", "a\nb\rc\nd\ne\n", ["Down"], ["shift+Down", "shift+Down", "Delete"]),
]


def step(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def kryp_decrypt(kryp, path, password=PASSWORD):
    result = editor_window.kryp_decrypt(kryp, path, password)
    check(result.returncode == 0, f"kryp decrypt failed: {result.stderr.decode()}")
    return result.stdout


def main_window(session, app, title=None):
    return session.wait_for_window(app, title=title, larger_than=(500, 300))


def enter_password(session, app, main, title):
    wait_for("the prompt to take the keyboard",
             lambda: session.active_window() in [w[0] for w in session.windows_of(app)], timeout=20)
    session.settle()
    session.type(PASSWORD)
    session.key("Tab", "space")  # the Confirm button follows the field
    session.wait_for_title(main[0], title, timeout=60)
    session.wait_until_active(main[0])
    session.settle()


def save_and_wait(session, path):
    before = os.stat(path).st_mtime_ns
    time.sleep(0.05)
    session.key("ctrl+s")
    wait_for("the file to be written again", lambda: os.stat(path).st_mtime_ns != before, timeout=30)
    session.settle(0.3)


def hand_over(session, orvantel, path, name):
    launch = session.launch([orvantel, path], name)
    check(wait_for_exit(launch, timeout=15) == 0, f"the launch with {path!r} did not hand it over")


# --- scenarios ---------------------------------------------------------------------------------

def line_endings(args):
    with XSession(args.artifacts) as session:
        app = session.launch([args.orvantel], "running")
        main = main_window(session, app, title="Orvantel")
        failures = []
        for number, (name, text) in enumerate(ROUND_TRIPS):
            step(f"{name}: open, type one character at the end, save")
            path = os.path.join(session.root, f"round-trip-{number}.kryp")
            editor_window.kryp_encrypt(args.kryp, text, path, PASSWORD)
            hand_over(session, args.orvantel, path, f"handover-{number}")
            enter_password(session, app, main, os.path.basename(path))
            session.key("ctrl+End")
            session.type(TYPED)
            session.settle(0.3)
            save_and_wait(session, path)
            saved = kryp_decrypt(args.kryp, path)
            expected = (text + TYPED).encode()
            if saved != expected:
                at = next((i for i, (a, b) in enumerate(zip(saved, expected)) if a != b), min(len(saved), len(expected)))
                failures.append(f"{name}: first difference at byte {at}: saved {saved[at:at + 12]!r}, "
                                f"expected {expected[at:at + 12]!r} ({len(saved)} against {len(expected)} bytes)")
        for number, (name, text, moves, edit) in enumerate(UNDONE_EDITS):
            step(f"{name}: open, edit, undo, type one character at the end, save")
            path = os.path.join(session.root, f"undone-{number}.kryp")
            editor_window.kryp_encrypt(args.kryp, text, path, PASSWORD)
            hand_over(session, args.orvantel, path, f"handover-undone-{number}")
            enter_password(session, app, main, os.path.basename(path))
            session.key("ctrl+Home", *moves, *edit)
            session.settle(0.3)
            session.key("ctrl+z", "ctrl+End")
            session.type(TYPED)
            session.settle(0.3)
            save_and_wait(session, path)
            saved = kryp_decrypt(args.kryp, path)
            if saved != (text + TYPED).encode():
                failures.append(f"{name}: saved {saved!r}, expected {(text + TYPED).encode()!r}")
        step("a new line typed into a CRLF document takes CRLF")
        path = os.path.join(session.root, "new-line.kryp")
        editor_window.kryp_encrypt(args.kryp, "a\r\nb\r\nc\nd", path, PASSWORD)
        hand_over(session, args.orvantel, path, "handover-new-line")
        enter_password(session, app, main, "new-line.kryp")
        session.key("ctrl+End")
        session.type("\nnew")
        session.settle(0.3)
        save_and_wait(session, path)
        saved = kryp_decrypt(args.kryp, path)
        if saved != b"a\r\nb\r\nc\nd\r\nnew":
            failures.append(f"new line in a CRLF document: saved {saved!r}")
        check(not failures, "bytes the user did not touch changed:\n  " + "\n  ".join(failures))
        close_and_expect_clean_end(session, app, main)


def odd_name(args):
    with XSession(args.artifacts) as session:
        name = b"caf\xe9.kryp"  # Latin-1, as another system wrote it
        path = os.path.join(os.fsencode(session.root), name)
        editor_window.kryp_encrypt(args.kryp, "text under an odd name", os.fsdecode(path), PASSWORD)
        check(os.path.exists(path), "kryp did not write the file under its bytes")

        step("the name on the command line, relative to the folder: the right password opens it")
        app = session.launch([args.orvantel, name], "odd-name")
        main = main_window(session, app)
        enter_password(session, app, main, "caf\ufffd.kryp")

        step("a save writes the same file, under the same bytes")
        session.key("ctrl+End")
        session.type(" and more")
        session.settle(0.3)
        save_and_wait(session, path)
        check(kryp_decrypt(args.kryp, path) == b"text under an odd name and more", "the save did not reach the file")
        entries = sorted(os.listdir(os.fsencode(session.root)))
        check(entries.count(name) == 1 and not any(b"\xef\xbf\xbd" in entry for entry in entries),
              f"the save wrote under another name: {entries}")

        step("handed over to the running editor: it opens too")
        other = os.path.join(os.fsencode(session.root), b"\xff\xfe notes.kryp")
        editor_window.kryp_encrypt(args.kryp, "the other one", os.fsdecode(other), PASSWORD)
        hand_over(session, args.orvantel, other, "odd-handover")
        enter_password(session, app, main, "\ufffd\ufffd notes.kryp")
        close_and_expect_clean_end(session, app, main)


def odd_folder(args):
    with XSession(args.artifacts) as session:
        folder = os.path.join(os.fsencode(session.root), b"d\xe9j\xe0")  # Latin-1, as another system wrote it
        os.mkdir(folder)
        shown = os.path.join(session.root, "d\ufffdj\ufffd")  # as the file panel lists it
        notes = os.path.join(folder, b"notes.kryp")
        editor_window.kryp_encrypt(args.kryp, "notes in an odd folder", os.fsdecode(notes), PASSWORD)
        other = os.path.join(folder, b"other.kryp")
        editor_window.kryp_encrypt(args.kryp, "the other one", os.fsdecode(other), PASSWORD)

        step("the path on the command line: it opens, and a save writes the same file")
        app = session.launch([args.orvantel, notes], "odd-folder")
        main = main_window(session, app)
        enter_password(session, app, main, "notes.kryp")
        session.key("ctrl+End")
        session.type(" and more")
        session.settle(0.3)
        save_and_wait(session, notes)
        check(kryp_decrypt(args.kryp, notes) == b"notes in an odd folder and more", "the save did not reach the file")

        step("the open panel, the path typed as the panel lists the folder: it opens and saves")
        session.key("ctrl+o")
        dialog = wait_for("the open panel", lambda: next((w for w in session.windows_of(app) if w[0] != main[0]), None),
                          timeout=20)
        session.wait_until_active(dialog[0])
        session.settle()
        editor_window.choose_in_save_dialog(session, os.path.join(shown, "other.kryp"))
        enter_password(session, app, main, "other.kryp")
        session.key("ctrl+End")
        session.type(" and more")
        session.settle(0.3)
        save_and_wait(session, other)
        check(kryp_decrypt(args.kryp, other) == b"the other one and more", "the save did not reach the file")
        close_and_expect_clean_end(session, app, main)

        step("a new document saved from the save panel into the folder")
        app = session.launch([args.orvantel], "odd-folder-new")
        main = main_window(session, app, title="Orvantel")
        session.wait_until_active(main[0])
        session.settle()
        session.type("a new document")
        session.settle(0.3)
        editor_window.open_save_dialog(session, app)
        editor_window.choose_in_save_dialog(session, os.path.join(shown, "new"))
        editor_window.wait_for_no_save_dialog(session, app)
        editor_window.wait_for_sheet(session, main)
        # Keys typed before the window manager gives the keyboard back from the closed panel are lost.
        session.wait_until_active(main[0])
        session.settle()
        editor_window.type_new_password(session, PASSWORD)
        session.key("Return")
        created = os.path.join(folder, b"new.kryp")
        wait_for("the new document", lambda: os.path.exists(created), timeout=30)
        session.wait_for_title(main[0], "new.kryp")
        check(kryp_decrypt(args.kryp, created) == b"a new document", "the new document does not hold its text")
        names = [os.path.join(top, name) for top, folders, files in os.walk(os.fsencode(session.root))
                 for name in folders + files]
        check(not any(b"\xef\xbf\xbd" in name for name in names), f"a file went under a decoded name: {names}")
        close_and_expect_clean_end(session, app, main)


def not_documents(args):
    with XSession(args.artifacts) as session:
        document = os.path.join(session.root, "notes.kryp")
        editor_window.kryp_encrypt(args.kryp, "a real document", document, PASSWORD)
        fifo = os.path.join(session.root, "pipe.kryp")
        os.mkfifo(fifo)
        text = os.path.join(session.root, "notes.txt")
        with open(text, "w") as out:
            out.write("just some notes\n")
        folder = os.path.join(session.root, "folder.kryp")
        os.mkdir(folder)

        app = session.launch([args.orvantel, document], "running")
        main = main_window(session, app)
        enter_password(session, app, main, "notes.kryp")
        session.key("ctrl+End")
        session.type(" with unsaved edits")

        for name, path in (("a FIFO nobody writes to", fifo), ("/dev/zero", "/dev/zero"),
                           ("a plain text file", text), ("a folder", folder)):
            step(f"{name}: a message at once, no password asked for")
            started = time.monotonic()
            hand_over(session, args.orvantel, path, "handover-" + os.path.basename(path))
            box = session.wait_for_window(app, smaller_than=(500, 300), timeout=10)
            waited = time.monotonic() - started
            session.settle()
            session.screenshot("refused-" + os.path.basename(path))
            check(waited < 8, f"the message took {waited:.1f} s")
            check(not editor_window.sheet_shown(session.screenshot("no-sheet"), main),
                  "a password prompt came with the message")
            session.activate(box[0])
            session.key("Return")
            wait_for("the message to go", lambda: all(w[0] != box[0] for w in session.windows_of(app)), timeout=10)
            check(session.title(main[0]) == "notes.kryp*", "the open document was replaced")

        step("the document with its unsaved edits is still there and saves")
        session.activate(main[0])
        save_and_wait(session, document)
        check(kryp_decrypt(args.kryp, document) == b"a real document with unsaved edits",
              "the edited document was lost")
        close_and_expect_clean_end(session, app, main)


def process_memory(pid):
    """VmSize and VmRSS of a process, in bytes."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmSize", "VmRSS"):
                fields[key] = int(value.split()[0]) * 1024
    return fields["VmSize"], fields["VmRSS"]


def low_memory(args):
    with XSession(args.artifacts) as session:
        small = os.path.join(session.root, "small.kryp")
        editor_window.kryp_encrypt(args.kryp, "the small document", small, PASSWORD)
        large = os.path.join(session.root, "large.kryp")
        line = "a line of a large document, long enough to be plain prose\n"
        editor_window.kryp_encrypt(args.kryp, line * (80_000_000 // len(line)), large, PASSWORD)

        app = session.launch([args.orvantel, small], "running")
        main = main_window(session, app)
        enter_password(session, app, main, "small.kryp")
        session.key("ctrl+End")
        session.type(" with unsaved edits")
        session.settle()

        size, _ = process_memory(app.pid)
        # Room to read and decrypt the file (under 200 MiB), not to lay its text out (about 900 MiB).
        limit = size + (450 << 20)
        step(f"address space limited to {limit >> 20} MiB ({size >> 20} MiB in use)")
        subprocess.run(["prlimit", "--pid", str(app.pid), f"--as={limit}:unlimited"], check=True, timeout=10)

        step("the 80 MB document handed over: the password is taken, the open refused")
        hand_over(session, args.orvantel, large, "handover-large")
        # The edits are asked about first; letting them go only takes effect once the other opens.
        editor_window.wait_for_sheet(session, main)
        session.settle()
        editor_window.answer(session, "discard")
        wait_for("the prompt to take the keyboard",
                 lambda: session.active_window() in [w[0] for w in session.windows_of(app)], timeout=20)
        session.settle()
        session.type(PASSWORD)
        session.key("Tab", "space")
        session.settle(3.0)
        check(app.poll() is None, f"the editor ended (status {app.returncode})")
        shot = session.screenshot("refused-for-memory")
        red = shot.count((0, 0, shot.width, shot.height), near(RED))
        check(red > 40, f"no message in red under the password field ({red} red pixels)")
        check(session.title(main[0]) == "small.kryp*", "the small document was replaced")
        session.key("Escape")
        session.settle()

        step("the small document with its edits is still there and saves")
        session.activate(main[0])
        save_and_wait(session, small)
        check(kryp_decrypt(args.kryp, small) == b"the small document with unsaved edits",
              "the edited document was lost")
        check(app.poll() is None, "the editor ended")
        close_and_expect_clean_end(session, app, main)


def low_memory_preview(args):
    with XSession(args.artifacts) as session:
        document = os.path.join(session.root, "notes.kryp")
        part = ("## A heading of the notes\n\nA paragraph of plain prose that goes on for a while, with *some* "
                "emphasis and `code` in it.\n\n- an item of a list\n- another item\n\n| a | b |\n|---|---|\n"
                "| one | two |\n\n")
        text = part * (6_000_000 // len(part))
        editor_window.kryp_encrypt(args.kryp, text, document, PASSWORD)

        app = session.launch([args.orvantel, document], "running")
        main = main_window(session, app)
        enter_password(session, app, main, "notes.kryp")
        session.key("ctrl+End")
        session.type(TYPED)
        # Ctrl+End waits for the whole text to be in, which a loaded machine makes slow: the limit
        # is measured on the editor as it is once the edit is in.
        session.wait_for_title(main[0], "notes.kryp*", timeout=120)
        session.settle()

        size, _ = process_memory(app.pid)
        # Room to go on editing and to save (which streams), not to build the preview of 6 MB
        # (over 200 MiB).
        limit = size + (100 << 20)
        step(f"address space limited to {limit >> 20} MiB ({size >> 20} MiB in use)")
        subprocess.run(["prlimit", "--pid", str(app.pid), f"--as={limit}:unlimited"], check=True, timeout=10)

        step("Ctrl+M: the preview is refused with a message; the editor lives on")
        session.key("ctrl+m")
        session.settle(3.0)
        check(app.poll() is None, f"the editor ended (status {app.returncode})")
        shot = session.screenshot("preview-refused-for-memory")
        red = shot.count(editor_window.content_region(main), near(RED))
        check(red > 40, f"no message in red in the window ({red} red pixels)")
        check(session.title(main[0]) == "notes.kryp*", f"the title is {session.title(main[0])!r}")

        step("the text with its edit saves, whole, while the message shows")
        save_and_wait(session, document)
        check(app.poll() is None, "the editor ended")
        check(kryp_decrypt(args.kryp, document) == (text + TYPED).encode(), "the saved text is not the edited one")

        step("Ctrl+M again: the editor is back with the text, and takes more typing")
        session.key("ctrl+m")
        session.settle()
        session.key("ctrl+End")
        session.type(TYPED)
        session.settle()
        save_and_wait(session, document)
        check(kryp_decrypt(args.kryp, document) == (text + TYPED + TYPED).encode(), "the editor lost its text")
        close_and_expect_clean_end(session, app, main)


SCENARIOS = {f.__name__: f for f in (line_endings, odd_name, odd_folder, not_documents, low_memory,
                                      low_memory_preview)}


def main():
    return editor_window.run_named_scenario(__doc__, SCENARIOS)


if __name__ == "__main__":
    sys.exit(main())
