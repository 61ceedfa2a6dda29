"""Shared fixture for the tests that drive the real kryp binary.

Every test module is started as  python3 <module> --kryp PATH [--version V] [unittest args].
"""

import argparse
import base64
import hashlib
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

KRYP = None
EXPECTED_VERSION = None

# Format constants the tests check kryp's output against.
MAGIC = b"VKT7"
VERIFICATION_TEXT = b"OrvantelVerify/v01"
PASSWORD = b"correct horse"


def main():
    global KRYP, EXPECTED_VERSION
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--kryp", required=True)
    parser.add_argument("--version")
    known, rest = parser.parse_known_args()
    KRYP = os.path.abspath(known.kryp)
    EXPECTED_VERSION = known.version
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)


def container_of(kryp_file: bytes) -> bytes:
    """The container inside a .kryp file, decoded independently of kryp."""
    payload = base64.b64decode(kryp_file, validate=True)
    try:
        return zlib.decompress(payload, -15)
    except zlib.error:
        return payload


def verifier_of(password: bytes) -> bytes:
    return hashlib.sha256(VERIFICATION_TEXT + password).digest()


def default_signals(*signals):
    """preexec_fn part: the test's own shell may have ignored these; kryp must see them live."""
    for number in signals:
        signal.signal(number, signal.SIG_DFL)


class KrypTestCase(unittest.TestCase):
    """A fresh folder per test, with a password file holding PASSWORD."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="kryp-test-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        self.password_file = self.write("password.txt", PASSWORD + b"\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content: bytes, mode=None):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(content)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, name) -> bytes:
        with open(self.path(name), "rb") as f:
            return f.read()

    def entries(self):
        return sorted(os.listdir(self.dir))

    def run_kryp(self, *args, stdin=b"", pass_fds=(), preexec_fn=None, timeout=120, stdin_file=None):
        """Runs kryp in a session of its own, so it can never reach the developer's terminal."""
        return subprocess.run(
            [KRYP, *args],
            input=None if stdin_file is not None else stdin,
            stdin=stdin_file,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            pass_fds=pass_fds,
            preexec_fn=preexec_fn,
            start_new_session=True,
            cwd=self.dir,
            timeout=timeout,
        )

    def encrypt(self, text: bytes, password_file=None) -> bytes:
        result = self.run_kryp("encrypt", "--password-file", password_file or self.password_file, stdin=text)
        self.assertSucceeded(result)
        return result.stdout

    def assertSucceeded(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")

    def assertFailed(self, result, status, message=None, prefix=None, hint=None):
        """Failed with `status`, nothing on stdout, one line "kryp: ..." on stderr, and a second
        such line when a `hint` is expected. Every line starts in lower case."""
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, stderr)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(stderr.endswith("\n"), stderr)
        lines = stderr[:-1].split("\n")
        self.assertEqual(len(lines), 1 if hint is None else 2, stderr)
        for line in lines:
            self.assertTrue(line.startswith("kryp: "), stderr)
            self.assertFalse(line[len("kryp: ")].isupper(), stderr)
        line = lines[0][len("kryp: "):]
        if message is not None:
            self.assertEqual(line, message)
        if prefix is not None:
            self.assertTrue(line.startswith(prefix), line)
        if hint is not None:
            self.assertEqual(lines[1][len("kryp: "):], hint)

    def wait_for_output_file(self, pid, known, timeout=30):
        """The path of a file in the folder, other than those in `known`, that process `pid` holds
        open; the output may have no name yet (an unnamed file shows as "#<inode> (deleted)")."""
        folder = os.path.realpath(self.dir) + "/"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
            except OSError:  # an fd closed while listing
                links = []
            fresh = [link for link in links
                     if link.startswith(folder) and link[len(folder):].split(" ")[0] not in known]
            if fresh:
                return fresh[0]
            time.sleep(0.01)
        self.fail("kryp did not open its output file")
