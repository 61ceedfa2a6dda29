"""kryp encrypt / decrypt / check through the real binary: round trips, exit codes, usage."""

import base64
import os
import subprocess

import kryp_harness as h
from kryp_harness import KrypTestCase


TEXTS = {
    "empty": b"",
    "no trailing newline": b"last line without a newline",
    "trailing newlines": b"two\n\n",
    "crlf kept": b"windows\r\nline\r\n",
    "unicode": "Grüße, 世界 🌍\n".encode(),
    "nul bytes": b"a\x00b",
    # Above 1024 container bytes the file is DEFLATE-compressed.
    "compressed size": ("Zeile %d\n" * 400 % tuple(range(400))).encode(),
    # Larger than one pipe buffer and than the first read buffer for a pipe.
    "large": os.urandom(300_000).hex().encode() + b"\xc3\xa9",
}


def tamper(kryp_file: bytes, change) -> bytes:
    container = bytearray(h.container_of(kryp_file))
    change(container)
    return base64.b64encode(bytes(container))


def flip(offset):
    def change(container):
        container[offset] ^= 0x01
    return change


class RoundTripTest(KrypTestCase):
    def test_pipes(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                encrypted = self.encrypt(text)
                self.assertRegex(encrypted, rb"\A[A-Za-z0-9+/]+={0,2}\Z", "one line of base64, no newline")
                self.assertEqual(h.container_of(encrypted)[:4], h.MAGIC)
                result = self.run_kryp("decrypt", "--password-file", self.password_file, stdin=encrypted)
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, text)

    def test_input_forms(self):
        # A regular file is mapped, anything else read; both must give the same bytes.
        for text_name in ("large", "empty"):
            text = TEXTS[text_name]
            self.write("plain.txt", text)
            encrypted = self.encrypt(text)
            self.write("doc.kryp", encrypted)
            for command, file, stdin, expected in (("encrypt", "plain.txt", text, None), ("decrypt", "doc.kryp", encrypted, text)):
                forms = {
                    "path argument": dict(args=[file]),
                    "dash": dict(args=["-"], stdin=stdin),
                    "stdin from a regular file": dict(args=[], stdin_file=file),
                }
                for form_name, form in forms.items():
                    with self.subTest(text_name, command=command, form=form_name):
                        stdin_file = open(self.path(form["stdin_file"]), "rb") if "stdin_file" in form else None
                        try:
                            result = self.run_kryp(command, "--password-file", self.password_file, *form["args"],
                                                   stdin=form.get("stdin", b""), stdin_file=stdin_file)
                        finally:
                            if stdin_file:
                                stdin_file.close()
                        self.assertSucceeded(result)
                        if command == "decrypt":
                            self.assertEqual(result.stdout, expected)
                        else:
                            back = self.run_kryp("decrypt", "--password-file", self.password_file, stdin=result.stdout)
                            self.assertEqual(back.stdout, text)

    def test_output_option(self):
        text = TEXTS["unicode"]
        self.write("plain.txt", text)
        for spelling in (["-o", "doc.kryp"], ["--output", "doc.kryp"], ["--output=doc.kryp"], ["-odoc.kryp"]):
            with self.subTest(spelling=spelling):
                result = self.run_kryp("encrypt", *spelling, "--password-file", self.password_file, "plain.txt")
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, b"")
                result = self.run_kryp("decrypt", "--password-file", self.password_file, "-o", "back.txt", "doc.kryp")
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.read("back.txt"), text)
        self.assertEqual(self.entries(), ["back.txt", "doc.kryp", "password.txt", "plain.txt"])

    def test_output_dash_is_stdout(self):
        result = self.run_kryp("encrypt", "-o", "-", "--password-file", self.password_file, stdin=b"x")
        self.assertSucceeded(result)
        self.assertEqual(h.container_of(result.stdout)[:4], h.MAGIC)

    def test_options_before_the_command(self):
        encrypted = self.encrypt(b"order")
        result = self.run_kryp("--password-file", self.password_file, "decrypt", stdin=encrypted)
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"order")

    def test_encrypt_refuses_text_that_is_not_utf8(self):
        # The result could never be decrypted again (the codec rejects non-UTF-8 plaintext).
        self.write("target.kryp", b"old")
        for name, data in {"latin-1": "café".encode("latin-1"), "truncated": b"ab\xe2\x82"}.items():
            with self.subTest(name):
                result = self.run_kryp("encrypt", "--password-file", self.password_file, stdin=data)
                self.assertFailed(result, 2, "standard input is not UTF-8 text; only text documents can be encrypted")
                result = self.run_kryp("encrypt", "--password-file", self.password_file, "-o", "target.kryp", stdin=data)
                self.assertFailed(result, 2)
                self.assertEqual(self.read("target.kryp"), b"old")
        self.assertEqual(self.entries(), ["password.txt", "target.kryp"])


class RejectedDocumentTest(KrypTestCase):
    """Wrong password or damaged file: status 1 and the codec's description after the file's name,
    for check and decrypt."""

    def setUp(self):
        super().setUp()
        self.good = self.encrypt(b"a short document")
        self.write("wrong.txt", b"incorrect horse\n")

    def cases(self):
        wrong = self.path("wrong.txt")
        good = self.password_file
        failed = "cannot decrypt 'doc.kryp': "
        base64_failed = failed + "failed to decode base64 content"
        not_a_document = failed + "this is not an encrypted document (a .kryp file is one line of base64)"
        line_break = ("'doc.kryp' ends with a line break, which a .kryp document never has; remove it"
                      " (truncate -s -%d doc.kryp) or save the document again from the editor")
        return {
            # name: (file bytes, password file, message or None, message prefix, hint or None)
            "wrong password": (self.good, wrong, failed + "incorrect password", None, None),
            "flipped ciphertext": (tamper(self.good, flip(70)), good, None, failed + "authentication failed", None),
            "flipped tag": (tamper(self.good, lambda c: c.__setitem__(-1, c[-1] ^ 0x80)), good, None,
                            failed + "authentication failed", None),
            "flipped salt": (tamper(self.good, flip(4)), good, None, failed + "authentication failed", None),
            "header only": (tamper(self.good, lambda c: c.__delitem__(slice(52, None))), good, None, failed, None),
            "not the magic": (tamper(self.good, flip(0)), good, failed + "invalid file format", None, None),
            "empty file": (b"", good, failed + "invalid file format", None, None),
            # Still refused (the format is one line, as in the editor), but with the way out.
            "trailing newline": (self.good + b"\n", good, base64_failed, None, line_break % 1),
            "trailing crlf": (self.good + b"\r\n", good, base64_failed, None, line_break % 2),
            "two trailing newlines": (self.good + b"\n\n", good, not_a_document, None, None),
            "plain text": (b"just some notes\n", good, not_a_document, None, None),
            "plain text without a newline": (b"just some notes", good, not_a_document, None, None),
            "one word, base64 alphabet": (b"notes\n", good, base64_failed, None, None),
            "broken base64": (self.good[:-1], good, base64_failed, None, None),
        }

    def test_rejections(self):
        for name, (data, password_file, message, prefix, hint) in self.cases().items():
            self.write("doc.kryp", data)
            for command in ("check", "decrypt"):
                with self.subTest(name, command=command):
                    result = self.run_kryp(command, "--password-file", password_file, "doc.kryp")
                    self.assertFailed(result, 1, message, prefix, hint)
                    if message is None:
                        self.assertNotIn(b"incorrect password", result.stderr)
                    self.assertEqual(self.read("doc.kryp"), data)

    def test_line_break_hint_names_the_file_as_given(self):
        # The hint's command can be pasted into a shell as it stands.
        self.write("my doc's.kryp", self.good + b"\n")
        self.write("-dash.kryp", self.good + b"\n")
        cases = {
            "needs quoting": (["my doc's.kryp"], "'my doc'\\''s.kryp'", "'my doc's.kryp'"),
            "looks like an option": (["--", "-dash.kryp"], "./-dash.kryp", "'-dash.kryp'"),
            "standard input": ([], "FILE", "standard input"),
        }
        for name, (args, word, shown) in cases.items():
            with self.subTest(name):
                stdin = self.good + b"\n" if not args else b""
                result = self.run_kryp("decrypt", "--password-file", self.password_file, *args, stdin=stdin)
                self.assertFailed(result, 1, f"cannot decrypt {shown}: failed to decode base64 content",
                                  hint=f"{shown} ends with a line break, which a .kryp document never has;"
                                       f" remove it (truncate -s -1 {word}) or save the document again from the editor")
        # The advice works: truncated, the document opens.
        os.truncate(self.path("my doc's.kryp"), len(self.good))
        result = self.run_kryp("decrypt", "--password-file", self.password_file, "my doc's.kryp")
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"a short document")

    def test_check_accepts_the_right_password(self):
        self.write("doc.kryp", self.good)
        for args, stdin in ((["doc.kryp"], b""), ([], self.good), (["-"], self.good)):
            with self.subTest(args=args):
                result = self.run_kryp("check", "--password-file", self.password_file, *args, stdin=stdin)
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, b"")


class StreamedDecryptionTest(KrypTestCase):
    """Decryption runs a piece at a time; what it wrote before the tag or the UTF-8 was refused
    must never be seen: no output file, no staging file, nothing on standard output."""

    def refused_documents(self):
        large = ("line %d of a long document, café\n" * 120_000 % tuple(range(120_000))).encode()
        good = self.encrypt(large)
        data_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
        with open(os.path.join(data_dir, "fail_invalid_utf8_plaintext.kryp"), "rb") as f:
            invalid_utf8 = f.read()
        return {
            # name: (file, password file, message prefix)
            "tag flipped at the end of 4 MiB": (tamper(good, lambda c: c.__setitem__(-1, c[-1] ^ 0x01)),
                                                self.password_file, "cannot decrypt 'doc.kryp': authentication failed"),
            "ciphertext flipped early": (tamper(good, flip(200)), self.password_file,
                                         "cannot decrypt 'doc.kryp': authentication failed"),
            "invalid UTF-8 under a valid tag": (invalid_utf8, self.write("fixture-password", b"correct horse battery staple\n"),
                                                "cannot decrypt 'doc.kryp': unable to decode decrypted data"),
        }

    def test_nothing_of_a_refused_document_is_left(self):
        for name, (data, password_file, prefix) in self.refused_documents().items():
            self.write("doc.kryp", data)
            for target in ("new.txt", "existing.txt", None):
                with self.subTest(name, target=target):
                    if target == "existing.txt":
                        self.write("existing.txt", b"kept as it was")
                    before = self.entries()
                    args = ["-o", target] if target else []
                    result = self.run_kryp("decrypt", "--password-file", password_file, *args, "doc.kryp")
                    self.assertFailed(result, 1, prefix=prefix)
                    self.assertEqual(self.entries(), before)
                    if target == "existing.txt":
                        self.assertEqual(self.read("existing.txt"), b"kept as it was")

    def test_large_documents_round_trip_through_every_output(self):
        text = ("%d: Grüße, 世界 🌍 " * 300_000 % tuple(range(300_000))).encode()
        self.write("plain.txt", text)
        for encrypt_to in ("file", "stdout"):
            with self.subTest(encrypt_to=encrypt_to):
                if encrypt_to == "file":
                    self.assertSucceeded(self.run_kryp("encrypt", "--password-file", self.password_file,
                                                       "-o", "doc.kryp", "plain.txt"))
                else:
                    result = self.run_kryp("encrypt", "--password-file", self.password_file, "plain.txt")
                    self.assertSucceeded(result)
                    self.write("doc.kryp", result.stdout)
                result = self.run_kryp("decrypt", "--password-file", self.password_file, "doc.kryp")
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, text)
                self.assertSucceeded(self.run_kryp("decrypt", "--password-file", self.password_file,
                                                   "-o", "out.txt", "doc.kryp"))
                self.assertEqual(self.read("out.txt"), text)

    def test_a_file_changed_while_it_is_written_out_gives_only_what_was_verified(self):
        # Standard output gets the text only after a first pass has checked the tag. Whoever may
        # write the file could change the ciphertext before the second pass reads it, and the
        # cipher would turn each flipped bit into a flipped bit of the text written out.
        text = ("%d: the ledger keeps its numbers\n" * 200_000 % tuple(range(200_000))).encode()
        original = self.encrypt(text)
        self.write("doc.kryp", original)
        process = subprocess.Popen([h.KRYP, "decrypt", "--password-file", self.password_file, "doc.kryp"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, start_new_session=True,
                                   bufsize=0)
        first = process.stdout.read(1)  # the second pass has begun; the full pipe holds it back
        with open(self.path("doc.kryp"), "r+b") as f:
            f.seek(len(original) - 4096)  # ciphertext near the end, which the second pass has not reached
            chunk = bytearray(f.read(64))
            chunk[10] = ord("A") if chunk[10] != ord("A") else ord("B")
            f.seek(len(original) - 4096)
            f.write(chunk)
        rest, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, errors.decode(errors="replace"))
        self.assertEqual(first + rest, text)

    def test_text_that_is_not_utf8_leaves_nothing(self):
        text = b"valid start " * 200_000 + b"\xc3(" + b" valid end"
        self.write("plain.bin", text)
        for args in (["-o", "doc.kryp"], []):
            with self.subTest(args=args):
                before = self.entries()
                result = self.run_kryp("encrypt", "--password-file", self.password_file, *args, "plain.bin")
                self.assertFailed(result, 2, prefix="'plain.bin' is not UTF-8 text")
                self.assertEqual(self.entries(), before)


class UsageTest(KrypTestCase):
    def test_usage_errors(self):
        cases = {
            "no arguments": [],
            "unknown command": ["frobnicate"],
            "unknown option": ["encrypt", "--frobnicate"],
            "unknown short option": ["decrypt", "-x"],
            "missing option value": ["decrypt", "-o"],
            "two inputs": ["decrypt", "a.kryp", "b.kryp"],
            "two password sources": ["decrypt", "--password-file", "p", "--password-fd", "0"],
            "password source twice": ["decrypt", "--password-fd", "0", "--password-fd", "0"],
            "descriptor not a number": ["decrypt", "--password-fd", "three"],
            "negative descriptor": ["decrypt", "--password-fd", "-1"],
            "output twice": ["encrypt", "-o", "a", "-o", "b"],
            "check with output": ["check", "-o", "out", "doc.kryp"],
            "help with a value": ["--help=yes"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                self.assertFailed(self.run_kryp(*args), 2)
        self.assertEqual(self.entries(), ["password.txt"])

    def test_io_errors(self):
        os.mkdir(self.path("folder"))
        cases = {
            "missing input": (["decrypt", "missing.kryp"], "cannot open 'missing.kryp': No such file or directory"),
            "input is a folder": (["check", "folder"], "cannot read 'folder': Is a directory"),
            "missing password file": (["decrypt", "--password-file", "nope.txt"],
                                      "cannot open password file 'nope.txt': No such file or directory"),
            "closed descriptor": (["decrypt", "--password-fd", "57"],
                                  "cannot read the password from file descriptor 57: Bad file descriptor"),
        }
        for name, (args, message) in cases.items():
            with self.subTest(name):
                self.assertFailed(self.run_kryp(*args, stdin=self.encrypt(b"x")), 2, message)

    def test_help(self):
        for args in (["--help"], ["-h"], ["decrypt", "--help"]):
            with self.subTest(args=args):
                result = self.run_kryp(*args)
                self.assertSucceeded(result)
                self.assertTrue(result.stdout.startswith(b"Usage: kryp encrypt"), result.stdout)
                for word in (b"--password-file", b"--password-fd", b"--output", b"check"):
                    self.assertIn(word, result.stdout)

    def test_version(self):
        for args in (["--version"], ["-V"]):
            with self.subTest(args=args):
                result = self.run_kryp(*args)
                self.assertSucceeded(result)
                self.assertEqual(result.stdout.decode(), f"kryp {h.EXPECTED_VERSION}\n")


if __name__ == "__main__":
    h.main()
