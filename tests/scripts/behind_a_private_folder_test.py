#!/usr/bin/env python3
"""scripts/behind-a-private-folder.sh around a command that looks at the checkout, HOME and
TMPDIR as root and as another user (uid 65534), and at the folder that holds the checkout."""

import json
import os
import pathlib
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "behind-a-private-folder.sh"

# What the command sees: which folders uid 65534 may pass, what root finds at the same paths, and
# its folders. Ends with status 7.
PROBE = r"""
import json, os, subprocess, sys
checkout = sys.argv[1]
home, tmp = os.environ["HOME"], os.environ["TMPDIR"]
def others_pass(path):
    return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "test", "-x", path]).returncode == 0
print(json.dumps({
    "others_pass": {p: others_pass(p) for p in (checkout, home, tmp, "/usr/bin")},
    "listing": sorted(os.listdir(os.path.dirname(checkout))),
    "script": os.path.isfile(os.path.join(checkout, "scripts", "behind-a-private-folder.sh")),
    "cwd": os.getcwd(),
    "home": home, "tmp": tmp,
    "modes": [oct(os.stat(p).st_mode & 0o7777) for p in (home, tmp)],
    "empty": [os.listdir(p) == [] for p in (home, tmp)],
}))
sys.exit(7)
"""


def run(*command, prefix=()):
    done = subprocess.run([*prefix, "bash", str(SCRIPT), *command], capture_output=True,
                          text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def parent_mounts():
    """The machine's mounts at or under the checkout's parent folder, as this process sees them."""
    parent = str(ROOT.parent)
    lines = pathlib.Path("/proc/self/mountinfo").read_text().splitlines()
    return sorted(l for l in lines if l.split()[4] == parent or l.split()[4].startswith(parent + "/"))


class BehindAPrivateFolderTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "not root: the script runs nothing")
    def test_other_users_lose_the_checkout_home_and_tmpdir_while_root_keeps_every_path(self):
        listing = sorted(os.listdir(ROOT.parent))
        mounts = parent_mounts()
        code, out, err = run(sys.executable, "-c", PROBE, str(ROOT))
        self.assertEqual(code, 7, err)
        seen = json.loads(out)
        home, tmp = seen["home"], seen["tmp"]
        self.assertEqual(seen["others_pass"],
                         {str(ROOT): False, home: False, tmp: False, "/usr/bin": True})
        # Everything the folder held, at its own path; and one folder more, with HOME and TMPDIR.
        own = pathlib.Path(home).parent
        self.assertEqual(own.parent, ROOT.parent)
        self.assertEqual(pathlib.Path(tmp).parent, own)
        self.assertEqual(seen["listing"], sorted(listing + [own.name]))
        self.assertTrue(seen["script"])
        self.assertEqual(seen["cwd"], os.getcwd())
        self.assertEqual((seen["modes"], seen["empty"]), (["0o700", "0o700"], [True, True]))
        # The machine's mounts and the folder are as they were.
        self.assertEqual(parent_mounts(), mounts)
        self.assertEqual(sorted(os.listdir(ROOT.parent)), listing)
        self.assertFalse(own.exists())

    def test_a_user_is_told_in_one_line_and_nothing_runs(self):
        # Without a mapping of its ids a new user namespace shows root as uid 65534, while the
        # kernel still lets it pass root's folders as their owner.
        prefix = ("unshare", "--user") if os.geteuid() == 0 else ()
        code, out, err = run("sh", "-c", "echo ran; exit 3", prefix=prefix)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "behind-a-private-folder: not root, so no case switches users; "
                              "'sh -c echo ran; exit 3' is not run\n")

    def test_without_a_command_it_gives_its_usage(self):
        self.assertEqual(run(), (2, "", "usage: behind-a-private-folder.sh COMMAND [ARGS...]\n"))


if __name__ == "__main__":
    unittest.main()
