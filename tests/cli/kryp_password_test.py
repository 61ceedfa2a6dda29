"""Where kryp takes the password from: files, descriptors, and what counts as the password."""

import os
import unicodedata

import kryp_harness as h
from kryp_harness import KrypTestCase


class PasswordFileTest(KrypTestCase):
    def test_first_line_without_its_line_ending(self):
        cases = {
            # name: (password file content, the password it holds)
            "newline": (b"pw\n", b"pw"),
            "crlf": (b"pw\r\n", b"pw"),
            "no trailing newline": (b"pw", b"pw"),
            "later lines ignored": (b"pw\nsecond line\n", b"pw"),
            "spaces kept": (b" pw \n", b" pw "),
            "lone carriage return is not a line ending": (b"pw\r", b"pw\r"),
            "non-ascii": ("pässwörd\n".encode(), "pässwörd".encode()),
        }
        for name, (content, password) in cases.items():
            with self.subTest(name):
                source = self.write("source.txt", content)
                encrypted = self.encrypt(b"text", password_file=source)
                # The verifier pins the exact bytes kryp used, independently of kryp's decrypt.
                self.assertEqual(h.container_of(encrypted)[20:52], h.verifier_of(password))
                result = self.run_kryp("decrypt", "--password-file", source, stdin=encrypted)
                self.assertSucceeded(result)
                self.assertEqual(result.stdout, b"text")

    def test_no_unicode_normalisation(self):
        composed = unicodedata.normalize("NFC", "café").encode()
        decomposed = unicodedata.normalize("NFD", "café").encode()
        self.assertNotEqual(composed, decomposed)
        encrypted = self.encrypt(b"text", password_file=self.write("nfc.txt", composed + b"\n"))
        result = self.run_kryp("check", "--password-file", self.write("nfd.txt", decomposed + b"\n"), stdin=encrypted)
        self.assertFailed(result, 1, "cannot decrypt standard input: incorrect password")


class PasswordDescriptorTest(KrypTestCase):
    def run_with_pipe(self, content: bytes, *args, stdin=b""):
        read_end, write_end = os.pipe()
        try:
            os.write(write_end, content)
            os.close(write_end)
            write_end = None
            return self.run_kryp(*args, "--password-fd", str(read_end), stdin=stdin, pass_fds=(read_end,))
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def test_pipe(self):
        for content in (b"correct horse\n", b"correct horse\r\n", b"correct horse"):
            with self.subTest(content=content):
                result = self.run_with_pipe(content, "encrypt", stdin=b"through a pipe")
                self.assertSucceeded(result)
                self.assertEqual(h.container_of(result.stdout)[20:52], h.verifier_of(h.PASSWORD))
                back = self.run_with_pipe(content, "decrypt", stdin=result.stdout)
                self.assertSucceeded(back)
                self.assertEqual(back.stdout, b"through a pipe")

    def test_password_and_document_on_stdin(self):
        # As with gpg --passphrase-fd 0: the first line is the password, the rest is the input.
        encrypted = self.run_kryp("encrypt", "--password-fd", "0", stdin=h.PASSWORD + b"\nline one\nline two")
        self.assertSucceeded(encrypted)
        self.assertEqual(h.container_of(encrypted.stdout)[20:52], h.verifier_of(h.PASSWORD))
        result = self.run_kryp("decrypt", "--password-fd", "0", stdin=h.PASSWORD + b"\r\n" + encrypted.stdout)
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"line one\nline two")
        # Standard input redirected from a file: the document starts after the password line.
        self.write("combined", h.PASSWORD + b"\n" + encrypted.stdout)
        with open(self.path("combined"), "rb") as combined:
            result = self.run_kryp("decrypt", "--password-fd", "0", stdin_file=combined)
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"line one\nline two")


class MissingPasswordTest(KrypTestCase):
    def test_source_without_a_line(self):
        # A password program that failed must not silently encrypt under an empty password.
        empty = self.write("empty.txt", b"")
        encrypted = self.encrypt(b"x")
        for command, stdin in (("encrypt", b"x"), ("decrypt", encrypted), ("check", encrypted)):
            with self.subTest(command=command, source="file"):
                result = self.run_kryp(command, "--password-file", empty, stdin=stdin)
                self.assertFailed(result, 2, f"no password in '{empty}'")
            with self.subTest(command=command, source="descriptor"):
                read_end, write_end = os.pipe()
                os.close(write_end)
                try:
                    result = self.run_kryp(command, "--password-fd", str(read_end), stdin=stdin, pass_fds=(read_end,))
                finally:
                    os.close(read_end)
                self.assertFailed(result, 2, f"no password in file descriptor {read_end}")

    def test_encrypt_needs_a_password_the_editor_can_type(self):
        # The editor never accepts an empty password and takes passwords as Unicode text.
        cases = {
            "empty line": (b"\n", "the password is empty"),
            "empty crlf line": (b"\r\n", "the password is empty"),
            "not utf-8": (b"caf\xe9\n", "the password is not UTF-8 text"),
        }
        for name, (content, message) in cases.items():
            with self.subTest(name):
                source = self.write("source.txt", content)
                result = self.run_kryp("encrypt", "--password-file", source, "-o", "out.kryp", stdin=b"text")
                self.assertFailed(result, 2, message)
                self.assertNotIn("out.kryp", self.entries())

    def test_decrypt_takes_an_empty_line_as_a_password(self):
        result = self.run_kryp("check", "--password-file", self.write("blank.txt", b"\n"), stdin=self.encrypt(b"x"))
        self.assertFailed(result, 1, "cannot decrypt standard input: incorrect password")


if __name__ == "__main__":
    h.main()
