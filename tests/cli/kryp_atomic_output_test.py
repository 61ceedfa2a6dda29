"""-o replaces its target atomically: all of the new content or the old file untouched."""

import os
import resource
import select
import signal
import stat
import subprocess
import time

import kryp_harness as h
from kryp_harness import KrypTestCase

OLD = b"the good file that stood here\n"


def read_until_writer_exits(fd, process, timeout=60):
    received, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline:
        select.select([fd], [], [], 0.05)
        try:
            chunk = os.read(fd, 1 << 16)
        except BlockingIOError:
            continue
        received += chunk
        # No data and no writer: either kryp has not opened the pipe yet, or it is done.
        if not chunk and process.poll() is not None:
            return received
    raise AssertionError("kryp did not finish writing to the pipe")


class AtomicOutputTest(KrypTestCase):
    def setUp(self):
        super().setUp()
        self.text = os.urandom(150_000).hex().encode()  # 300 kB
        self.write("doc.kryp", self.encrypt(self.text))
        self.write("target.txt", OLD, mode=0o640)
        self.before = self.entries()

    def decrypt_to(self, target, *extra, preexec_fn=None):
        return self.run_kryp("decrypt", "--password-file", self.password_file, "-o", target, *extra, "doc.kryp",
                             preexec_fn=preexec_fn)

    def assertTargetUntouched(self):
        self.assertEqual(self.read("target.txt"), OLD)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("target.txt")).st_mode), 0o640)
        self.assertEqual(self.entries(), self.before, "no temporary file left behind")

    def test_replaces_and_keeps_permission_bits(self):
        self.assertSucceeded(self.decrypt_to("target.txt"))
        self.assertEqual(self.read("target.txt"), self.text)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("target.txt")).st_mode), 0o640)
        self.assertEqual(self.entries(), self.before)

    def test_new_file_mode(self):
        # An encrypted file follows the umask; plaintext is its owner's alone whatever the umask.
        for umask, encrypted_mode in ((0o022, 0o644), (0o077, 0o600), (0o000, 0o666)):
            with self.subTest(umask=oct(umask)):
                plain, encrypted = f"new-{umask:o}.txt", f"new-{umask:o}.kryp"
                self.assertSucceeded(self.decrypt_to(plain, preexec_fn=lambda: os.umask(umask)))
                self.assertEqual(stat.S_IMODE(os.stat(self.path(plain)).st_mode), 0o600)
                self.assertSucceeded(self.run_kryp("encrypt", "--password-file", self.password_file, "-o", encrypted,
                                                   "target.txt", preexec_fn=lambda: os.umask(umask)))
                self.assertEqual(stat.S_IMODE(os.stat(self.path(encrypted)).st_mode), encrypted_mode)

    def test_wrong_password_leaves_target_untouched(self):
        wrong = self.write("wrong.txt", b"incorrect horse\n")
        self.before = self.entries()
        result = self.run_kryp("decrypt", "--password-file", wrong, "-o", "target.txt", "doc.kryp")
        self.assertFailed(result, 1, "cannot decrypt 'doc.kryp': incorrect password")
        self.assertTargetUntouched()

    def test_unwritable_targets(self):
        os.mkdir(self.path("folder"))
        self.before = self.entries()
        cases = {
            "under a regular file": ("target.txt/out.txt", "cannot write 'target.txt/out.txt': Not a directory"),
            "missing folder": ("absent/out.txt", "cannot write 'absent/out.txt': No such file or directory"),
            "a folder": ("folder", "cannot write 'folder': Is a directory"),
        }
        for name, (target, message) in cases.items():
            with self.subTest(name):
                self.assertFailed(self.decrypt_to(target), 2, message)
                self.assertTargetUntouched()
                self.assertEqual(os.listdir(self.path("folder")), [])

    def test_write_failure_mid_file(self):
        # A file size limit makes the write fail half way, also for root.
        def limit(xfsz_action):
            def apply():
                resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                signal.signal(signal.SIGXFSZ, xfsz_action)
            return apply

        with self.subTest("error reported"):
            result = self.decrypt_to("target.txt", preexec_fn=limit(signal.SIG_IGN))
            self.assertFailed(result, 2, "cannot write 'target.txt': File too large")
            self.assertTargetUntouched()
        with self.subTest("killed by SIGXFSZ"):
            result = self.decrypt_to("target.txt", preexec_fn=limit(signal.SIG_DFL))
            self.assertEqual(result.returncode, -signal.SIGXFSZ, result.stderr)
            self.assertTargetUntouched()

    def test_interrupted_while_waiting_for_the_password(self):
        # The output file is prepared before the password is read, so the signal finds it in place.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                read_end, write_end = os.pipe()
                process = subprocess.Popen(
                    [h.KRYP, "decrypt", "--password-fd", str(read_end), "-o", "target.txt", "doc.kryp"],
                    cwd=self.dir, pass_fds=(read_end,), start_new_session=True,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    preexec_fn=lambda: h.default_signals(number))
                os.close(read_end)
                try:
                    self.wait_for_output_file(process.pid, self.before)
                    process.send_signal(number)
                    _, stderr = process.communicate(timeout=60)
                finally:
                    os.close(write_end)
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(process.returncode, -number, stderr)
                self.assertTargetUntouched()

    def test_staging_file_of_a_killed_run_is_replaced(self):
        # A kill between naming the new file and renaming it leaves it under its fixed name.
        self.write(".target.txt.saving", b"half of an earlier output")
        self.assertSucceeded(self.decrypt_to("target.txt"))
        self.assertEqual(self.read("target.txt"), self.text)
        self.assertEqual(self.entries(), self.before)

    def test_files_named_like_temporary_files_are_left_alone(self):
        # Only the one fixed staging name is ever removed; anything else the user keeps.
        theirs = {name: name.encode() for name in
                  ("target.txt.backup", "target.txt.Ab3dE9", ".kryp-Ab3dE9", ".target.txt.saving.old", "#12")}
        for name, content in theirs.items():
            self.write(name, content)
        self.assertSucceeded(self.decrypt_to("target.txt"))
        self.assertEqual(self.read("target.txt"), self.text)
        for name, content in theirs.items():
            self.assertEqual(self.read(name), content, name)
        self.assertEqual(self.entries(), sorted(self.before + list(theirs)))

    def test_writes_through_a_symbolic_link(self):
        os.symlink("target.txt", self.path("link.txt"))
        self.assertSucceeded(self.decrypt_to("link.txt"))
        self.assertTrue(os.path.islink(self.path("link.txt")))
        self.assertEqual(self.read("target.txt"), self.text)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("target.txt")).st_mode), 0o640)

    def test_keeps_the_owner(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give a file to another user")
        os.chown(self.path("target.txt"), 12345, 23456)
        self.assertSucceeded(self.decrypt_to("target.txt"))
        info = os.stat(self.path("target.txt"))
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (12345, 23456, 0o640))

    def test_named_pipe_is_written_not_replaced(self):
        # Renaming a file over it would destroy the pipe (or, for -o /dev/null, the device).
        os.mkfifo(self.path("pipe"))
        os.symlink("pipe", self.path("pipe-link"))
        self.before = self.entries()
        for target in ("pipe", "pipe-link"):
            with self.subTest(target=target):
                # Non-blocking, so a kryp that never opens the pipe fails the test instead of hanging it.
                pipe = os.open(self.path("pipe"), os.O_RDONLY | os.O_NONBLOCK)
                process = subprocess.Popen(
                    [h.KRYP, "decrypt", "--password-file", self.password_file, "-o", target, "doc.kryp"],
                    cwd=self.dir, start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    received = read_until_writer_exits(pipe, process)
                finally:
                    os.close(pipe)
                stdout, stderr = process.communicate(timeout=60)
                self.assertEqual((process.returncode, stdout, stderr), (0, b"", b""))
                self.assertEqual(received, self.text)
                self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe")).st_mode))
                self.assertEqual(self.entries(), self.before)

    def test_encrypt_onto_its_own_input(self):
        # Allowed: the input is read completely before the target is replaced.
        self.write("notes.txt", self.text)
        self.assertSucceeded(self.run_kryp("encrypt", "--password-file", self.password_file,
                                           "-o", "notes.txt", "notes.txt"))
        result = self.run_kryp("decrypt", "--password-file", self.password_file, "notes.txt")
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, self.text)

    def test_decrypt_onto_its_own_input_is_refused(self):
        # The plaintext would replace the only encrypted copy: refused before the password is read,
        # however the output names the input file.
        encrypted = self.read("doc.kryp")
        os.link(self.path("doc.kryp"), self.path("hard-link.kryp"))
        os.symlink("doc.kryp", self.path("symlink.kryp"))
        self.before = self.entries()
        refused = "cannot decrypt {} onto itself: {} is the same file; the text would replace the encrypted document"
        cases = {
            "same path": (["-o", "doc.kryp", "doc.kryp"], {}, refused.format("'doc.kryp'", "'doc.kryp'")),
            "other spelling": (["-o", "./doc.kryp", "doc.kryp"], {}, refused.format("'doc.kryp'", "'./doc.kryp'")),
            "hard link": (["-o", "hard-link.kryp", "doc.kryp"], {},
                          refused.format("'doc.kryp'", "'hard-link.kryp'")),
            "symbolic link": (["-o", "symlink.kryp", "doc.kryp"], {}, refused.format("'doc.kryp'", "'symlink.kryp'")),
            "standard input": (["-o", "doc.kryp"], {"stdin": "r"}, refused.format("standard input", "'doc.kryp'")),
            "standard output appending": (["doc.kryp"], {"stdout": "a"},
                                          refused.format("'doc.kryp'", "standard output")),
        }
        for name, (args, streams, message) in cases.items():
            with self.subTest(name):
                files = {stream: open(self.path("doc.kryp"), mode + "b") for stream, mode in streams.items()}
                try:
                    result = subprocess.run(
                        [h.KRYP, "decrypt", "--password-fd", "0" if "stdin" not in files else "9", *args],
                        stdin=files.get("stdin", subprocess.DEVNULL), stdout=files.get("stdout", subprocess.PIPE),
                        stderr=subprocess.PIPE, cwd=self.dir, start_new_session=True, timeout=60)
                finally:
                    for file in files.values():
                        file.close()
                # A closed --password-fd would fail differently: the check comes before the password.
                self.assertEqual((result.returncode, result.stderr.decode()), (2, f"kryp: {message}\n"))
                self.assertEqual(self.read("doc.kryp"), encrypted)
                self.assertEqual(self.entries(), self.before)


if __name__ == "__main__":
    h.main()
