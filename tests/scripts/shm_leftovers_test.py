#!/usr/bin/env python3
"""scripts/shm-leftovers.sh around commands that make System V shared memory, beside another
program that makes some on the same machine at the same time."""

import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "shm-leftovers.sh"
SIZE = 64 * 1024

# Makes one unmarked segment of SIZE bytes and attaches it, then, by the first argument:
# leave: ends with it so; mark: marks it for removal and ends; remove: detaches and removes it;
# leave-held / mark-held: a child keeps it attached and runs on after this process ends;
# maker-runs: the child makes it and runs on; leave-named: ends with it unmarked once the check's
# record names its maker. Prints "<id> <maker pid>".
# A lingering child runs until the folder named by the second argument is gone (at most a minute).
MAKER = r"""
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0
how = sys.argv[1]
folder = sys.argv[2] if len(sys.argv) > 2 else ""

def make():
    shmid = libc.shmget(IPC_PRIVATE, %d, IPC_CREAT | 0o600)
    addr = libc.shmat(shmid, None, 0) if shmid >= 0 else None
    if addr in (None, ctypes.c_void_p(-1).value):
        sys.exit("shmget/shmat failed: errno %%d" %% ctypes.get_errno())
    return shmid, addr

def linger(ready):
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.write(ready, b"x")
    deadline = time.monotonic() + 60
    while os.path.isdir(folder) and time.monotonic() < deadline:
        time.sleep(0.02)
    os._exit(0)

if how == "maker-runs":
    r, w = os.pipe()
    child = os.fork()
    if child == 0:
        shmid, _ = make()
        os.write(w, b"%%d\n" %% shmid)
        linger(w)
    print(int(os.fdopen(r).readline()), child, flush=True)
    sys.exit(0)
shmid, addr = make()
if how == "leave-named":
    record = os.environ["SHM_LEFTOVERS_RECORD"]
    deadline = time.monotonic() + 60
    while ('"id": %%d,' %% shmid) not in open(record).read() and time.monotonic() < deadline:
        time.sleep(0.01)
if how.endswith("-held"):
    r, w = os.pipe()
    child = os.fork()
    if child == 0:
        linger(w)
    os.read(r, 1)
if how == "remove":
    libc.shmdt(ctypes.c_void_p(addr))
if how.startswith(("mark", "remove")):
    libc.shmctl(shmid, IPC_RMID, None)
print(shmid, os.getpid(), flush=True)
""" % SIZE


def host_segments():
    """{id: (creator pid, mode)} of the segments this process's IPC namespace holds."""
    rows = pathlib.Path("/proc/sysvipc/shm").read_text().splitlines()[1:]
    return {int(f[1]): (int(f[4]), int(f[2], 8)) for f in (row.split() for row in rows)}


def made_by():
    """The creator pids of this namespace's segments (other programs may make some meanwhile)."""
    return {creator for creator, _ in host_segments().values()}


def remove_host_segment(shmid, creator):
    """Removes the segment this test had another program make, and only that one."""
    if host_segments().get(shmid, (None,))[0] == creator:
        ctypes.CDLL(None).shmctl(shmid, 0, None)  # IPC_RMID


class ShmLeftoversTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # Lingering children end when it is gone.
        self.folder = pathlib.Path(folder.name)

    def wrap(self, *command, prefix=(), env=None, script=SCRIPT, cwd=None):
        run = subprocess.run([*prefix, "bash", str(script), *command], capture_output=True,
                             text=True, timeout=120, env=env, cwd=cwd)
        return run.returncode, run.stdout, run.stderr

    def make(self, how, prefix=(), python=sys.executable, **wrap):
        """Runs MAKER `how` through the check: (status, segment id, maker pid, stderr)."""
        code, out, err = self.wrap(python, "-c", MAKER, how, str(self.folder), prefix=prefix,
                                   **wrap)
        shmid, maker = (int(f) for f in out.split())
        # Where a check let it be made in the machine's namespace, it goes here.
        self.addCleanup(remove_host_segment, shmid, maker)
        return code, shmid, maker, err

    def test_another_programs_segment_made_during_a_clean_run_is_neither_blamed_nor_removed(self):
        started, go = self.folder / "started", self.folder / "go"
        self.addCleanup(go.touch)
        wrapper = subprocess.Popen(
            ["bash", str(SCRIPT), "sh", "-c",
             'touch "$1"; while [ ! -e "$2" ]; do sleep 0.02; done', "sh", str(started), str(go)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(wrapper.wait, 120)
        deadline = time.monotonic() + 60
        while not started.exists():
            self.assertIsNone(wrapper.poll(), "the check ended before its command started")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)
        # The other program runs outside the check, in the machine's namespace, and ends.
        other = subprocess.run([sys.executable, "-c", MAKER, "leave"], capture_output=True,
                               text=True, check=True)
        shmid, maker = (int(f) for f in other.stdout.split())
        self.addCleanup(remove_host_segment, shmid, maker)
        go.touch()
        out, err = wrapper.communicate(timeout=120)
        self.assertEqual(wrapper.returncode, 0, err)
        self.assertEqual(err, "")
        creator, mode = host_segments().get(shmid, (None, 0))
        self.assertEqual(creator, maker, "the other program's segment was removed")
        self.assertEqual(mode & 0o1000, 0, "the other program's segment was marked for removal")

    def test_segments_the_command_leaves_are_judged_by_their_mark_and_maker(self):
        # (what the command does, exit status, the attachments a blamed segment has)
        cases = [
            ("leave", 1, 0),
            ("leave-held", 1, 1),  # a child still holds it, but nobody will remove it
            ("mark", 0, None),
            ("remove", 0, None),
            ("mark-held", 0, None),  # still there, marked: goes with its last attachment
            ("maker-runs", 0, None),  # its maker can still remove it
        ]
        for how, status, attached in cases:
            with self.subTest(how):
                code, shmid, maker, err = self.make(how)
                self.assertEqual(code, status, err)
                if attached is None:
                    self.assertEqual(err, "")
                else:
                    self.assertIn(
                        f"left a shared-memory segment of {SIZE} bytes (id {shmid}, {attached} "
                        f"attached) made by pid {maker}, which has ended; ", err)
                    self.assertEqual(err.count("shm-leftovers:"), 1, err)
                self.assertNotIn(maker, made_by(), "made in the machine's namespace")

    def test_a_leftover_names_its_makers_command_line_and_test_case(self):
        # The maker's parent stands for a test executable that ctest ran for one case.
        code, out, err = self.wrap("bash", "-c", '"$@"; exit $?', "--gtest_filter=Fake.ItsCase",
                                   sys.executable, "-c", MAKER, "leave-named", str(self.folder))
        shmid, maker = (int(f) for f in out.split())
        self.addCleanup(remove_host_segment, shmid, maker)
        self.assertEqual(code, 1, err)
        self.assertIn(f'which has ended; its maker ran "{sys.executable} -c ', err)
        self.assertIn(' leave-named ', err)
        self.assertTrue(err.endswith('" for the case Fake.ItsCase\n'), err)
        # One that ended before the watcher looked cannot be named, and says so.
        code, shmid, maker, err = self.make("leave")
        self.assertEqual(code, 1, err)
        self.assertRegex(err, r"which has ended; (its maker ran .*|its maker ended before it "
                         r"could be named)\n$")

    def test_the_commands_own_status_comes_first(self):
        code, out, err = self.wrap("sh", "-c", 'echo "${DISPLAY-unset}"; exit 7',
                                   env={**os.environ, "DISPLAY": ":99"})
        self.assertEqual((code, err), (7, ""))
        # An X server set up outside the namespace could not see the command's segments.
        self.assertEqual(out, "unset\n")
        code, out, err = self.wrap(
            "sh", "-c", f'"$1" -c "$2" leave; exit 3', "sh", sys.executable, MAKER)
        self.assertEqual(code, 3)
        self.assertIn(f"left a shared-memory segment of {SIZE} bytes", err)

    @unittest.skipUnless(os.geteuid() == 0, "not root: every other case runs as a user already")
    def test_a_user_gets_a_namespace_of_its_own_as_itself(self):
        nobody = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        # That user runs a copy of the script, from a folder of the case's own that it may pass:
        # the checkout may be where only its owner can (a clone in /root).
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        os.chmod(folder.name, 0o755)
        copy = shutil.copy(SCRIPT, folder.name)
        shutil.copy(SCRIPT.parent / "shm_makers.py", folder.name)
        code, out, err = self.wrap("id", "-u", prefix=nobody, script=copy, cwd=folder.name)
        self.assertEqual((code, out), (0, "65534\n"), err)
        # The system's Python: this one may live in a folder only root may enter.
        code, shmid, maker, err = self.make("leave", prefix=nobody, python="/usr/bin/python3",
                                            script=copy, cwd=folder.name)
        self.assertEqual(code, 1, err)
        self.assertIn(f"(id {shmid}, 0 attached) made by pid {maker}, which has ended; its maker",
                      err)
        self.assertNotIn(maker, made_by(), "made in the machine's namespace")

    def test_without_a_namespace_it_refuses_instead_of_judging_the_machines_segments(self):
        # In a user namespace that may make no more of them, without capabilities: neither an
        # IPC namespace nor a user namespace can be made.
        if subprocess.run(["unshare", "--user", "true"], capture_output=True).returncode != 0:
            self.skipTest("no user namespaces here to take the capabilities away in")
        confined = ("unshare", "--user", "--map-root-user", "sh", "-c",
                    'echo 0 >/proc/sys/user/max_user_namespaces && '
                    'exec setpriv --bounding-set -all --inh-caps -all "$@"', "sh")
        code, out, err = self.wrap(sys.executable, "-c", MAKER, "leave", prefix=confined)
        self.assertEqual((code, out), (125, ""), err)
        self.assertIn("shm-leftovers: cannot run", err)
        self.assertIn("in an IPC namespace of its own (unshare --ipc: ", err)


if __name__ == "__main__":
    unittest.main()
