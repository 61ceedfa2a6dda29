"""Lets throwaway users run programs where the root folder is closed to them.

A chroot made in a private temporary folder (a fresh machine's debootstrap, for one) has a root
folder only root may enter, so no other user can run anything, not even /usr/bin/env. Tests that
act as other users call enter() first: where that is so, the test runs again in a private mount
namespace, inside a root folder others may enter that holds the same folders, bound in. Nothing
of it outlives the test.
"""

import os
import subprocess
import sys
import tempfile

_ROOT = "ORVANTEL_OPEN_ROOT"  # the new root, for the test's run inside the namespace
# Bound with what is mounted inside them: devices, processes, kernel settings, runtime folders.
_RECURSIVE = {"dev", "proc", "sys", "run"}


def others_may_enter_root():
    return os.stat("/").st_mode & 0o001 != 0


def enter():
    """True when other users can run programs here from now on; False without root to arrange it.
    Where the root folder is closed, the test's own process only waits for its run inside the
    namespace, then removes what that left and ends with its status: enter() does not return."""
    if others_may_enter_root():
        return True
    if os.geteuid() != 0:
        return False
    root = os.environ.get(_ROOT)
    if not root:
        root = tempfile.mkdtemp(prefix="orvantel-open-root-")
        os.chmod(root, 0o755)
        # The root of a chroot is no mount point whose propagation unshare could change: the new
        # root is made a private mount of its own inside the namespace instead.
        argv = ["unshare", "--mount", "--propagation", "unchanged", "--", sys.executable, *sys.orig_argv[1:]]
        status = subprocess.run(argv, env=dict(os.environ, **{_ROOT: root})).returncode
        _remove_mount_points(root)
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status if status >= 0 else 128 - status)
    subprocess.run(["mount", "--bind", root, root], check=True)
    subprocess.run(["mount", "--make-private", root], check=True)
    for name in sorted(os.listdir("/")):
        source, target = os.path.join("/", name), os.path.join(root, name)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        elif os.path.isdir(source) and os.path.realpath(source) != os.path.realpath(root):
            os.mkdir(target)
            subprocess.run(["mount", "--rbind" if name in _RECURSIVE else "--bind", source, target], check=True)
    here = os.getcwd()
    os.chroot(root)
    os.chdir(here)
    return True


def _remove_mount_points(root):
    # Once the namespace is gone, the new root holds only the empty folders its mounts were on and
    # links: rmdir, which never removes a folder that holds anything, takes the folders away.
    for entry in os.listdir(root):
        path = os.path.join(root, entry)
        try:
            os.remove(path) if os.path.islink(path) else os.rmdir(path)
        except OSError:
            pass
    try:
        os.rmdir(root)
    except OSError:
        pass
