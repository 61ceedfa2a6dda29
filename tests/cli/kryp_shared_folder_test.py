"""-o into folders other users can write to: nothing another user plants can turn kryp against its user.

Run as root: the test makes throwaway users (removed afterwards), turns the kernel's fs.protected_*
protections on as Debian ships them and puts the previous values back.
"""

import fcntl
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import kryp_harness as h

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import open_root  # noqa: E402

SECRET = b"the plaintext nobody else may read\n"
THEIRS = b"what the other user planted\n"
PROTECTIONS = {"protected_symlinks": "1", "protected_hardlinks": "1", "protected_fifos": "1", "protected_regular": "2"}


def is_root():
    return os.geteuid() == 0


# A root folder closed to others (some chroots) lets no other user run any program at all: the
# test goes on in a root folder others may enter.
if is_root():
    open_root.enter()


class ThrowawayUsers:
    """Two local accounts for the run, "owner" (who runs kryp) and "other" (who plants things)."""

    def __init__(self):
        self.names = {}
        for role in ("owner", "other"):
            name = f"kryp{role[:2]}{uuid.uuid4().hex[:10]}"
            subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.names[role] = name
        self.uid = {role: int(subprocess.run(["id", "-u", name], check=True, capture_output=True).stdout)
                    for role, name in self.names.items()}
        self.gid = {role: int(subprocess.run(["id", "-g", name], check=True, capture_output=True).stdout)
                    for role, name in self.names.items()}

    def remove(self):
        for name in self.names.values():
            subprocess.run(["userdel", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class KernelProtections:
    def __init__(self):
        self.saved = {}
        for name, value in PROTECTIONS.items():
            path = f"/proc/sys/fs/{name}"
            with open(path) as f:
                self.saved[name] = f.read().strip()
            with open(path, "w") as f:
                f.write(value)

    def restore(self):
        for name, value in self.saved.items():
            with open(f"/proc/sys/fs/{name}", "w") as f:
                f.write(value)


@unittest.skipUnless(is_root(), "needs root to make throwaway users and set fs.protected_* sysctls")
class SharedFolderTest(h.KrypTestCase):
    @classmethod
    def setUpClass(cls):
        # The throwaway users run a copy of kryp: the build may lie in a folder only root can
        # enter (/root on a fresh machine).
        cls.bin_folder = tempfile.mkdtemp(prefix="kryp-bin-")
        os.chmod(cls.bin_folder, 0o755)
        cls.kryp = shutil.copy(h.KRYP, os.path.join(cls.bin_folder, "kryp"))
        os.chmod(cls.kryp, 0o755)
        cls.users = ThrowawayUsers()
        try:
            cls.protections = KernelProtections()
        except OSError:
            cls.users.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.protections.restore()
        cls.users.remove()
        shutil.rmtree(cls.bin_folder, ignore_errors=True)

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        # The owner's private folder, holding the document, its password and the owner's own files.
        self.home = self.make_folder("home", "owner", 0o700)
        self.doc = os.path.join(self.home, "doc.kryp")
        with open(self.doc, "wb") as f:
            f.write(self.encrypt(SECRET))
        self.password = os.path.join(self.home, "password")
        shutil.copy(self.password_file, self.password)
        for path in (self.doc, self.password):
            self.give(path, "owner")
        # Like /tmp: root's, sticky, writable by all.
        self.shared = self.make_folder("shared", None, 0o1777)

    def make_folder(self, name, role, mode):
        path = self.path(name)
        os.mkdir(path)
        if role is not None:
            self.give(path, role)
        os.chmod(path, mode)
        return path

    def give(self, path, role):
        os.chown(path, self.users.uid[role], self.users.gid[role], follow_symlinks=False)

    def plant(self, name, content=THEIRS, mode=0o666):
        path = os.path.join(self.shared, name)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        self.give(path, "other")
        return path

    def plant_link(self, name, destination, role="other"):
        path = os.path.join(self.shared, name)
        os.symlink(destination, path)
        self.give(path, role)
        return path

    def kryp_as(self, role, *args, timeout=60):
        command = [self.kryp, *args]
        if role != "root":
            command = ["runuser", "-u", self.users.names[role], "--", *command]
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.home, start_new_session=True, timeout=timeout)

    def decrypt_as(self, role, target, **kwargs):
        return self.kryp_as(role, "decrypt", "--password-file", self.password, "-o", target, self.doc, **kwargs)

    def content(self, path):
        with open(path, "rb") as f:
            return f.read()

    def readable_by_other(self, path):
        return subprocess.run(["runuser", "-u", self.users.names["other"], "--", "cat", path],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def assertNoSecretIn(self, folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                self.assertNotIn(SECRET.strip(), self.content(path), name)

    # 1. Links

    def test_links_are_followed_only_where_the_kernel_would(self):
        victim = os.path.join(self.home, "bashrc")
        with open(victim, "wb") as f:
            f.write(b"the owner's own file\n")
        self.give(victim, "owner")
        os.chmod(victim, 0o644)
        root_file = self.path("root-only")
        with open(root_file, "wb") as f:
            f.write(b"root's file\n")
        cases = {
            "another user's link, run by its victim": ("owner", victim),
            "another user's link, run by root": ("root", root_file),
        }
        for name, (role, destination) in cases.items():
            with self.subTest(name):
                before = self.content(destination)
                link = self.plant_link(f"out-{role}.txt", destination)
                result = self.decrypt_as(role, link)
                self.assertFailed(result, 2, f"cannot write '{link}': Permission denied")
                self.assertEqual(self.content(destination), before)
                self.assertTrue(os.path.islink(link))

    def test_links_the_kernel_follows_still_work(self):
        mine = os.path.join(self.home, "notes.txt")
        with open(mine, "wb") as f:
            f.write(b"old\n")
        self.give(mine, "owner")
        cases = {
            "the user's own link in a shared folder": ("owner", "owner"),
            "a link of the folder's owner": (None, "owner"),
        }
        for name, (link_role, runner) in cases.items():
            with self.subTest(name):
                link = os.path.join(self.shared, f"link-{link_role}")
                os.symlink(mine, link)
                if link_role is not None:
                    self.give(link, link_role)
                self.assertSucceeded(self.decrypt_as(runner, link))
                self.assertEqual(self.content(mine), SECRET)
                self.assertTrue(os.path.islink(link))
                os.unlink(link)

    def test_device_node_behind_another_users_link_is_left_alone(self):
        node = os.path.join(self.home, "null")
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        link = self.plant_link("device", node)
        self.assertFailed(self.decrypt_as("root", link), 2, f"cannot write '{link}': Permission denied")
        self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode))

    # 2. Owner and mode

    def test_another_users_planted_file_is_refused(self):
        for role in ("owner", "root"):
            with self.subTest(runner=role):
                planted = self.plant(f"planted-{role}.txt")
                result = self.decrypt_as(role, planted)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(self.content(planted), THEIRS)
                self.assertEqual(os.stat(planted).st_uid, self.users.uid["other"])
                self.assertNoSecretIn(self.shared)

    def test_root_never_hands_the_new_file_to_whoever_planted_the_old(self):
        # A group folder without the sticky bit: the other user may put a file there, but root's save
        # must not give that user the plaintext.
        group = self.make_folder("group", None, 0o777)
        planted = os.path.join(group, "report.txt")
        with open(planted, "wb") as f:
            f.write(THEIRS)
        os.chmod(planted, 0o600)
        self.give(planted, "other")
        self.assertSucceeded(self.decrypt_as("root", planted))
        self.assertEqual(self.content(planted), SECRET)
        info = os.stat(planted)
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode) & 0o077), (0, 0))
        self.assertEqual(self.readable_by_other(planted), b"")

    # 3. FIFOs

    def test_another_users_fifo_is_not_written(self):
        fifo = os.path.join(self.shared, "pipe")
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        self.give(fifo, "other")
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            for role in ("owner", "root"):
                with self.subTest(runner=role):
                    self.assertFailed(self.decrypt_as(role, fifo), 2, f"cannot write '{fifo}': Permission denied")
                    self.assertEqual(os.read(reader, 1 << 16), b"")
        finally:
            os.close(reader)

    def test_fifo_without_a_reader_does_not_hang(self):
        fifo = os.path.join(self.home, "pipe")
        os.mkfifo(fifo, 0o600)
        self.give(fifo, "owner")
        try:
            result = self.decrypt_as("owner", fifo, timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("kryp blocked on a FIFO that nobody reads")
        self.assertFailed(result, 2, f"cannot write '{fifo}': Broken pipe")

    # 4. Staging name

    def test_planted_staging_names_never_block_a_save(self):
        planters = {
            "file": lambda path: self.plant(os.path.basename(path)),
            "folder": lambda path: (os.mkdir(path), self.give(path, "other")),
            "link": lambda path: self.plant_link(os.path.basename(path), os.path.join(self.home, "elsewhere")),
            "fifo": lambda path: (os.mkfifo(path), self.give(path, "other")),
        }
        for kind, plant in planters.items():
            for role in ("owner", "root"):
                with self.subTest(kind=kind, runner=role):
                    target = os.path.join(self.shared, f"{kind}-{role}.txt")
                    staging = os.path.join(self.shared, f".{kind}-{role}.txt.saving")
                    plant(staging)
                    planted = os.lstat(staging)
                    for attempt in range(2):  # a new file, then replacing it
                        self.assertSucceeded(self.decrypt_as(role, target))
                        self.assertEqual(self.content(target), SECRET)
                    after = os.lstat(staging)
                    self.assertEqual((after.st_ino, after.st_mode, after.st_uid),
                                     (planted.st_ino, planted.st_mode, planted.st_uid), "the planted name is left alone")
                    self.assertEqual(sorted(n for n in os.listdir(self.shared) if n.startswith(f".{kind}-{role}")),
                                     [os.path.basename(staging)], "no staging file of the save is left")

    def test_the_next_save_clears_what_a_killed_save_left_under_another_name(self):
        # While another user blocks the fixed name, a save that is killed between link and rename
        # leaves its staging file under a name with a random part; the next save clears it.
        target = os.path.join(self.shared, "blocked.txt")
        blocker = self.plant(".blocked.txt.saving")
        leftovers = [os.path.join(self.shared, f".blocked.txt.{middle}.saving") for middle in ("k1ll3dab", "0000zzzz")]
        for leftover in leftovers:
            with open(leftover, "wb") as f:
                f.write(b"half of a killed save")
            os.chmod(leftover, 0o600)
            self.give(leftover, "owner")
        theirs = self.plant(".blocked.txt.1a2b3c4d.saving")
        self.assertSucceeded(self.decrypt_as("owner", target))
        self.assertEqual(self.content(target), SECRET)
        self.assertEqual(sorted(n for n in os.listdir(self.shared) if n.startswith(".blocked")),
                         sorted(os.path.basename(p) for p in (blocker, theirs)))

    def test_a_live_saves_staging_file_is_not_removed(self):
        # Another save of the same user holds the name: neither the save nor its interruption may
        # remove that file.
        target = os.path.join(self.home, "target.txt")
        staging = os.path.join(self.home, ".target.txt.saving")
        with open(staging, "wb") as f:
            f.write(b"another save's output, still being written")
        holder = os.open(staging, os.O_RDONLY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            with self.subTest("a completed save"):
                self.assertSucceeded(self.decrypt_as("root", target))
                self.assertEqual(self.content(target), SECRET)
                self.assertTrue(os.path.exists(staging))
            with self.subTest("a save interrupted while it waits for the password"):
                read_end, write_end = os.pipe()
                process = subprocess.Popen(
                    [self.kryp, "decrypt", "--password-fd", str(read_end), "-o", target, self.doc],
                    pass_fds=(read_end,), start_new_session=True, cwd=self.home,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=lambda: h.default_signals(signal.SIGINT))
                os.close(read_end)
                try:
                    self.wait_for_output_file(process.pid, [], folder=self.home)
                    process.send_signal(signal.SIGINT)
                    process.communicate(timeout=60)
                finally:
                    os.close(write_end)
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(process.returncode, -signal.SIGINT)
                self.assertTrue(os.path.exists(staging), "the handler removed another save's file")
        finally:
            os.close(holder)

    # 5. ACLs and extended attributes

    def test_acl_and_extended_attributes_are_carried(self):
        if shutil.which("setfacl") is None:
            self.skipTest("setfacl (Debian package acl) is not installed")
        target = os.path.join(self.home, "shared-with-the-group.txt")
        with open(target, "wb") as f:
            f.write(b"old\n")
        self.give(target, "owner")
        os.chmod(target, 0o644)
        os.setxattr(target, "user.origin", b"kept")
        # Everyone may read, except the other user, whom the ACL names; the group may only read,
        # although the mask (shown as the group bits) allows rw.
        acl = subprocess.run(["setfacl", "-m", f"u:{self.users.names['other']}:---,g::r--,m::rw-", target],
                             capture_output=True)
        if acl.returncode != 0:
            self.skipTest("the filesystem has no POSIX ACLs: " + acl.stderr.decode(errors="replace"))
        os.chmod(self.home, 0o711)  # let the other user reach the file, so the ACL decides
        expected = subprocess.run(["getfacl", "--omit-header", target], capture_output=True, check=True).stdout
        self.assertEqual(self.readable_by_other(target), b"", "the fixture's ACL denies the other user")

        for role in ("owner", "root"):
            with self.subTest(runner=role):
                self.assertSucceeded(self.decrypt_as(role, target))
                self.assertEqual(self.content(target), SECRET)
                self.assertEqual(self.readable_by_other(target), b"")
                self.assertEqual(subprocess.run(["getfacl", "--omit-header", target], capture_output=True).stdout,
                                 expected)
                self.assertEqual(os.getxattr(target, "user.origin"), b"kept")
                info = os.stat(target)
                self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (self.users.uid["owner"], 0o664))

    # 6. Long names

    def test_names_up_to_the_longest_allowed_save(self):
        for length in (248, 250, 255):
            with self.subTest(length=length):
                name = "n" * (length - 4) + ".txt"
                target = os.path.join(self.shared, name)
                for attempt in range(2):  # new, then replaced
                    self.assertSucceeded(self.decrypt_as("owner", target))
                    self.assertEqual(self.content(target), SECRET)
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
                self.assertEqual([n for n in os.listdir(self.shared) if n.endswith(".saving")], [])

    # 8. Hardening

    def test_kryp_keeps_the_password_out_of_cores_and_other_processes(self):
        if not h.HARDENED:
            self.skipTest("kryp is hardened in release builds only")
        read_end, write_end = os.pipe()

        def as_owner():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            os.setgroups([])
            os.setgid(self.users.gid["owner"])
            os.setuid(self.users.uid["owner"])
            signal.signal(signal.SIGQUIT, signal.SIG_DFL)

        process = subprocess.Popen([self.kryp, "check", "--password-fd", str(read_end), self.doc], pass_fds=(read_end,),
                                   cwd=self.home, start_new_session=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=as_owner)
        os.close(read_end)
        try:
            deadline = time.monotonic() + 30
            while os.path.exists(f"/proc/{process.pid}") and time.monotonic() < deadline:
                with open(f"/proc/{process.pid}/cmdline", "rb") as f:
                    if b"check" in f.read():
                        break
                time.sleep(0.01)
            time.sleep(0.2)  # past main()'s first lines
            with open(f"/proc/{process.pid}/limits") as f:
                core = next(line for line in f if line.startswith("Max core file size")).split()
            # A process that is not dumpable has its /proc files owned by root.
            owner = os.stat(f"/proc/{process.pid}/mem").st_uid
            process.send_signal(signal.SIGQUIT)
            _, status = os.waitpid(process.pid, 0)
            process.returncode = -1
        finally:
            os.close(write_end)
            if process.returncode is None:
                process.kill()
                process.wait()
        self.assertEqual(core[4:6], ["0", "0"])
        self.assertEqual(owner, 0, "kryp is dumpable")
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status), "SIGQUIT dumped core")
        self.assertEqual([n for n in os.listdir(self.home) if n.startswith("core")], [])


if __name__ == "__main__":
    h.main()
