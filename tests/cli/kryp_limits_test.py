"""kryp at the edges of what it is given: endless password sources, a full temporary folder, standard
input asked to be both password and document, passwords the editor could not type, and output
files their owner made read-only."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import kryp_harness as h

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import open_root  # noqa: E402

# A throwaway user runs kryp here: where the root folder is closed to others (some chroots), the
# test goes on in a root folder others may enter.
if os.geteuid() == 0:
    open_root.enter()

MIB = 1 << 20


def is_root():
    return os.geteuid() == 0


class PasswordLineTest(h.KrypTestCase):
    def run_measured(self, args, timeout=60):
        """Runs kryp and returns (status, stderr, peak resident MiB), killing it after `timeout`."""
        process = subprocess.Popen([h.KRYP, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.dir, start_new_session=True)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                stderr = process.stderr.read().decode(errors="replace")
                process.stdout.close()
                process.stderr.close()
                process.returncode = os.waitstatus_to_exitcode(status)
                return process.returncode, stderr, usage.ru_maxrss / 1024
            time.sleep(0.05)
        peak = 0
        with open(f"/proc/{process.pid}/status") as status_file:
            for line in status_file:
                if line.startswith("VmRSS:"):
                    peak = int(line.split()[1]) / 1024
        process.kill()
        process.communicate()
        self.fail(f"kryp still read after {timeout} s, holding {peak:.0f} MiB")

    def test_endless_or_unbroken_password_sources_are_cut_off(self):
        document = self.write("doc.kryp", self.encrypt(b"text"))
        unbroken = self.write("unbroken.txt", b"x" * (200 << 10))  # no line break at all
        just_fits = self.write("just-fits.txt", b"y" * (64 << 10) + b"\n")
        for name, source, command in (("/dev/zero", "/dev/zero", ["decrypt", document]),
                                      ("/dev/zero for a new document", "/dev/zero", ["encrypt", "-o", "new.kryp"]),
                                      ("a file without a line break", unbroken, ["check", document])):
            with self.subTest(name):
                status, stderr, peak = self.run_measured([*command[:1], "--password-file", source, *command[1:]])
                shown = f"'{source}'"
                self.assertEqual((status, stderr), (2, f"kryp: the password line in {shown} is longer than 64 KiB; "
                                                       "a password is one short line\n"))
                self.assertLess(peak, 32, f"reading the password cost {peak:.0f} MiB")
        self.assertNotIn("new.kryp", self.entries())
        # A line of exactly 64 KiB is still a password: the limit is past it.
        result = self.run_kryp("encrypt", "--password-file", just_fits, "-o", "long.kryp", stdin=b"long")
        self.assertSucceeded(result)
        result = self.run_kryp("decrypt", "--password-file", just_fits, "long.kryp")
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"long")

    def test_nul_byte_in_a_new_password_is_refused(self):
        with_nul = self.write("nul.txt", b"correct\x00horse\n")
        result = self.run_kryp("encrypt", "--password-file", with_nul, "-o", "doc.kryp", stdin=b"text")
        self.assertFailed(result, 2, "the password holds a NUL byte, which the editor cannot type")
        self.assertNotIn("doc.kryp", self.entries())

    def test_standard_input_as_both_password_and_document(self):
        document = self.write("doc.kryp", self.encrypt(b"the text"))
        message = ("standard input is both the password (--password-fd 0) and the document, and nothing follows "
                   "the password's line; give the document as a file, or the password on a line before it")
        for command in (["decrypt", "--password-fd", "0", "-"], ["decrypt", "--password-fd", "0"],
                        ["check", "--password-fd", "0", "-"]):
            with self.subTest(" ".join(command)):
                with open(document, "rb") as stdin:
                    result = self.run_kryp(*command, stdin_file=stdin)
                self.assertFailed(result, 2, message)
        # The password on a line of its own, then the document: still one input.
        result = self.run_kryp("decrypt", "--password-fd", "0", "-", stdin=h.PASSWORD + b"\n" + self.read("doc.kryp"))
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, b"the text")


def mount_tmpfs(folder, size):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=1777", "tmpfs", folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(is_root() and shutil.which("mount"), "needs root to mount a small tmpfs")
class FullTemporaryFolderTest(h.KrypTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="kryp-small-tmp-")
        self.addCleanup(os.rmdir, self.tmp)
        if not mount_tmpfs(self.tmp, "64k"):
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", self.tmp], check=True)
        self.text = os.urandom(300 << 10).hex().encode()  # 600 KiB of text: no room for its copy
        self.document = self.write("doc.kryp", self.encrypt(self.text))

    def decrypt_to_a_stream(self, preexec_fn=None):
        return subprocess.run([h.KRYP, "decrypt", "--password-file", self.password_file, self.document],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, start_new_session=True,
                              env=dict(os.environ, TMPDIR=self.tmp), preexec_fn=preexec_fn, timeout=60)

    def test_the_private_copy_falls_back_to_memory(self):
        result = self.decrypt_to_a_stream()
        self.assertSucceeded(result)
        self.assertEqual(result.stdout, self.text)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_no_room_anywhere_names_the_temporary_folder(self):
        def small_files():
            # Files, memory files too, stop at 128 KiB; the write fails instead of ending kryp.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (128 << 10, 128 << 10))

        result = self.decrypt_to_a_stream(preexec_fn=small_files)
        self.assertFailed(result, 2, f"cannot make a private copy of '{self.document}', neither in the temporary "
                                     f"folder '{self.tmp}' nor in memory: File too large")


@unittest.skipUnless(is_root() and shutil.which("runuser") and shutil.which("useradd"),
                     "needs root to make a throwaway user, for whom permission bits hold")
class ReadOnlyOutputTest(h.KrypTestCase):
    def setUp(self):
        super().setUp()
        self.user = f"krypro{uuid.uuid4().hex[:10]}"
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", self.user], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(subprocess.run, ["userdel", self.user], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        # The user runs a copy of kryp in a folder of its own: the build may lie where only root enters.
        self.work = tempfile.mkdtemp(prefix="kryp-readonly-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.kryp = os.path.join(self.work, "kryp")
        shutil.copy(h.KRYP, self.kryp)
        os.chmod(self.work, 0o755)
        os.chmod(self.kryp, 0o755)
        self.folder = os.path.join(self.work, "documents")
        os.mkdir(self.folder)
        shutil.chown(self.folder, self.user)
        with open(os.path.join(self.folder, "password.txt"), "wb") as f:
            f.write(h.PASSWORD + b"\n")

    def test_a_read_only_output_file_is_not_replaced(self):
        target = os.path.join(self.folder, "doc.kryp")
        with open(target, "wb") as f:
            f.write(b"the owner made this read-only")
        shutil.chown(target, self.user)
        os.chmod(target, 0o444)
        for command in (["encrypt", "--password-file", "password.txt", "-o", "doc.kryp"],
                        ["decrypt", "--password-file", "password.txt", "-o", "doc.kryp", "other.kryp"]):
            with self.subTest(command[0]):
                if command[0] == "decrypt":
                    with open(os.path.join(self.folder, "other.kryp"), "wb") as f:
                        f.write(self.encrypt(b"another document"))
                result = subprocess.run(["runuser", "-u", self.user, "--", self.kryp, *command], input=b"new text",
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.folder, timeout=60)
                self.assertFailed(result, 2, "cannot replace 'doc.kryp': Permission denied")
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"the owner made this read-only")
        # A file the user may write is replaced as before.
        os.chmod(target, 0o644)
        result = subprocess.run(["runuser", "-u", self.user, "--", self.kryp, "encrypt", "--password-file",
                                 "password.txt", "-o", "doc.kryp"], input=b"new text", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.folder, timeout=60)
        self.assertSucceeded(result)


if __name__ == "__main__":
    h.main()
