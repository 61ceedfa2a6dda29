"""The password prompt on the controlling terminal, driven through a pseudo-terminal."""

import os
import select
import signal
import subprocess
import termios
import time

import kryp_harness as h
from kryp_harness import KrypTestCase

SECRET = b"terminal secret"
# Five random words: no advice follows it.
STRONG_SECRET = b"plinth vortex saffron quiver morsel"


class Terminal:
    """A pseudo-terminal that becomes the controlling terminal of the process started on it."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.seen = b""

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def start(self, args, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
        slave_name = os.ttyname(self.slave)

        def take_terminal():
            # A session leader without a terminal acquires the first one it opens.
            os.close(os.open(slave_name, os.O_RDWR))
            h.default_signals(signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

        return subprocess.Popen([h.KRYP, *args], cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=take_terminal)

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def read_until(self, text: bytes, timeout=30):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"terminal never showed {text!r}; it showed {self.seen!r}")
            ready, _, _ = select.select([self.master], [], [], remaining)
            if ready:
                self.seen += os.read(self.master, 4096)

    def type(self, data: bytes):
        os.write(self.master, data)


class TerminalPromptTest(KrypTestCase):
    def setUp(self):
        super().setUp()
        try:
            self.terminal = Terminal()
        except OSError as error:
            self.skipTest(f"no pseudo-terminal available: {error}")
        self.addCleanup(self.terminal.close)
        self.assertTrue(self.terminal.echo())

    def answer(self, prompt: bytes, password: bytes):
        self.terminal.read_until(prompt)
        self.assertFalse(self.terminal.echo(), "echo is off while the password is typed")
        self.terminal.type(password + b"\n")

    def test_encrypt_asks_twice_without_echo(self):
        self.write("plain.txt", b"typed on a terminal")
        process = self.terminal.start(["encrypt", "-o", "doc.kryp", "plain.txt"], self.dir)
        self.answer(b"Password: ", STRONG_SECRET)
        self.answer(b"Repeat password: ", STRONG_SECRET)
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (0, b"", b""))
        self.assertTrue(self.terminal.echo(), "echo is back on")
        self.assertNotIn(STRONG_SECRET, self.terminal.seen)
        self.assertEqual(h.container_of(self.read("doc.kryp"))[20:52], h.verifier_of(STRONG_SECRET))

    def test_weak_typed_password_is_rated_on_stderr_and_used(self):
        cases = [
            (SECRET, b"kryp: weak password: guessed offline in less than a second. "
                     b"Use five or more random words instead.\n"),
            ("пароль".encode(), b"kryp: weak password: guessed offline in about 2 minutes. "
                                  b"Use five or more random words instead.\n"),
            (b"hT5mK8qZ2nV7", b""),  # fair: no advice needed to go on
            (STRONG_SECRET, b""),
        ]
        for password, warning in cases:
            with self.subTest(password=password):
                self.write("plain.txt", b"typed on a terminal")
                terminal = Terminal()
                self.addCleanup(terminal.close)
                process = terminal.start(["encrypt", "-o", "doc.kryp", "plain.txt"], self.dir)
                for prompt in (b"Password: ", b"Repeat password: "):
                    terminal.read_until(prompt)
                    terminal.type(password + b"\n")
                stdout, stderr = process.communicate(timeout=60)
                self.assertEqual((process.returncode, stdout, stderr), (0, b"", warning))
                # The rating goes to standard error only; the terminal shows just the prompts.
                self.assertNotIn(b"weak", terminal.seen)
                self.assertEqual(h.container_of(self.read("doc.kryp"))[20:52], h.verifier_of(password))
                decrypted = self.run_kryp("decrypt", "--password-file", self.write("pw.txt", password + b"\n"),
                                          "doc.kryp")
                self.assertEqual((decrypted.returncode, decrypted.stdout), (0, b"typed on a terminal"))

    def test_weak_password_from_a_file_is_not_rated(self):
        result = self.run_kryp("encrypt", "--password-file", self.write("weak.txt", b"dragon\n"), stdin=b"text")
        self.assertSucceeded(result)

    def test_prompt_is_on_the_terminal_not_stdout(self):
        encrypted = self.encrypt(b"to stdout", password_file=self.write("secret.txt", SECRET + b"\n"))
        self.write("doc.kryp", encrypted)
        process = self.terminal.start(["decrypt", "doc.kryp"], self.dir)
        self.answer(b"Password: ", SECRET)
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (0, b"to stdout", b""))
        self.assertTrue(self.terminal.echo())

    def test_mismatch_is_an_error(self):
        process = self.terminal.start(["encrypt", "-o", "doc.kryp"], self.dir, stdin=subprocess.PIPE)
        self.answer(b"Password: ", SECRET)
        self.answer(b"Repeat password: ", SECRET + b"!")
        stdout, stderr = process.communicate(b"text", timeout=60)
        self.assertEqual((process.returncode, stdout, stderr), (2, b"", b"kryp: passwords do not match\n"))
        self.assertTrue(self.terminal.echo())
        self.assertEqual(self.entries(), ["password.txt"])

    def test_wrong_password(self):
        self.write("doc.kryp", self.encrypt(b"x"))
        process = self.terminal.start(["check", "doc.kryp"], self.dir)
        self.answer(b"Password: ", b"not it")
        _, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stderr), (1, b"kryp: cannot decrypt 'doc.kryp': incorrect password\n"))
        self.assertTrue(self.terminal.echo())

    def test_signal_during_prompt_restores_echo(self):
        self.write("doc.kryp", self.encrypt(b"x"))
        self.write("target.txt", b"old")
        before = self.entries()
        interrupts = {
            "ctrl-c": (signal.SIGINT, lambda process: self.terminal.type(b"\x03")),
            "SIGTERM": (signal.SIGTERM, lambda process: process.send_signal(signal.SIGTERM)),
            "SIGHUP": (signal.SIGHUP, lambda process: process.send_signal(signal.SIGHUP)),
        }
        for name, (number, interrupt) in interrupts.items():
            with self.subTest(name):
                process = self.terminal.start(["decrypt", "-o", "target.txt", "doc.kryp"], self.dir)
                try:
                    self.terminal.read_until(b"Password: ")
                    self.terminal.seen = b""
                    self.assertFalse(self.terminal.echo())
                    interrupt(process)
                    process.communicate(timeout=60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(process.returncode, -number)
                self.assertTrue(self.terminal.echo(), "echo is back on after the signal")
                self.assertEqual(self.read("target.txt"), b"old")
                self.assertEqual(self.entries(), before)

    def test_end_of_input_instead_of_a_password(self):
        process = self.terminal.start(["check", "-"], self.dir)
        self.terminal.read_until(b"Password: ")
        self.terminal.type(b"\x04")  # Ctrl-D on an empty line
        _, stderr = process.communicate(timeout=60)
        self.assertEqual((process.returncode, stderr), (2, b"kryp: no password entered\n"))
        self.assertTrue(self.terminal.echo())

    def test_encrypt_to_the_terminal_ends_its_line(self):
        # The shell's prompt starts on a line of its own; a file or a pipe gets no line break
        # (RoundTripTest checks that output is one line of base64 and nothing else).
        for args in ([], ["-o", "-"]):
            with self.subTest(args=args):
                self.terminal.seen = b""
                process = self.terminal.start(["encrypt", "--password-file", self.password_file, *args], self.dir,
                                              stdin=subprocess.PIPE, stdout=self.terminal.slave)
                _, stderr = process.communicate(b"to the screen", timeout=60)
                self.assertEqual((process.returncode, stderr), (0, b""))
                self.terminal.read_until(b"\n")
                line, end = self.terminal.seen.split(b"\r\n", 1)  # the terminal shows "\n" as CR LF
                self.assertEqual(end, b"", "one line break, at the end")
                back = self.run_kryp("decrypt", "--password-file", self.password_file, stdin=line)
                self.assertSucceeded(back)
                self.assertEqual(back.stdout, b"to the screen")


class NoTerminalTest(KrypTestCase):
    def test_without_a_terminal_or_password_option(self):
        # run_kryp starts kryp in a new session, which has no controlling terminal.
        result = self.run_kryp("decrypt", stdin=self.encrypt(b"x"))
        self.assertFailed(result, 2, "no terminal to ask for the password on; use --password-file or --password-fd")


if __name__ == "__main__":
    h.main()
