#!/usr/bin/env python3
"""scripts/check-run-output.py over small git checkouts made here, and over the real one."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-run-output.py"


def check(repo: pathlib.Path, *flags: str):
    run = subprocess.run([sys.executable, str(SCRIPT), *flags, str(repo)], capture_output=True,
                         text=True)
    return run.returncode, run.stderr


class CheckRunOutputTest(unittest.TestCase):
    def checkout(self, tracked, ignore=""):
        """A git checkout with `tracked` files added to the index and `ignore` as .gitignore."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        repo = pathlib.Path(folder.name)
        subprocess.run(["git", "init", "-q", str(repo)], check=True)
        for rel in [*tracked, ".gitignore"]:
            self.plant(repo, rel, ignore if rel == ".gitignore" else "")
        subprocess.run(["git", "-C", str(repo), "add", "-A"], check=True)
        return repo

    @staticmethod
    def plant(repo, rel, text="x\n"):
        path = repo / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    SOURCES = ["src/main.cpp", "src/platform/SettingsStore.cpp", "resources/guide/settings.png",
               "resources/models/DepthCoreF16.onnx", "tests/ui/kit/two-screens.json",
               "scripts/run-tests.sh", "README.md"]

    def test_a_clean_checkout_passes(self):
        code, report = check(self.checkout(self.SOURCES, ignore="/build/\n"))
        self.assertEqual(code, 0, report)
        self.assertEqual(report, "")

    def test_files_a_run_leaves_untracked_fail_by_name(self):
        repo = self.checkout(self.SOURCES, ignore="/build/\n")
        self.plant(repo, "out.txt")
        self.plant(repo, "home/.local/share/x")
        self.plant(repo, "build/ovistra.log")  # ignored: not the check's business
        code, report = check(repo)
        self.assertEqual(code, 1, report)
        self.assertIn("check-run-output: out.txt: neither tracked nor ignored, "
                      "looks like captured output\n", report)
        self.assertIn("check-run-output: home/.local/share/x: neither tracked nor ignored, "
                      "looks like a home folder's contents\n", report)
        self.assertNotIn("build/", report)
        self.assertIn("check-run-output: 2 file(s)", report)
        # --tracked leaves the untracked files to a working checkout.
        self.assertEqual(check(repo, "--tracked"), (0, ""))

    def test_tracked_run_output_fails_with_what_it_looks_like(self):
        # (path, what the report says it looks like; None: a source that must pass)
        cases = [
            ("cfg/Ovistra/settings.json", "the program's settings or records"),
            ("state/Ovistra/display-changes.json", "the program's settings or records"),
            ("state/Ovistra/ovistra.log", "an application folder of a run"),
            ("home/.local/share/Vantor/DepthCoreF16Balanced169.onnx",
             "an application folder of a run"),
            ("home/.cache/pocl/kcache/tempfile_qn7ZaI", "a home folder's contents"),
            ("LastTest.log", "a log"),
            ("pocl/kcache/AB/program.bc", "a kernel cache"),
            ("scripts/__pycache__/prepare-depth-model.cpython-311.pyc", "Python byte code"),
            ("scripts/stray.pyc", "Python byte code"),
            ("DepthCoreF16.onnx.stamp", "a model outside resources/"),
            ("tests/engine/tiny.onnx", "a model outside resources/"),
            ("out.txt", "captured output"),
            ("tools/out-remote.txt", "captured output"),
            ("test-output/panel.png", "test output"),
            ("Testing/Temporary/CTestCostData.txt", "test output"),
            ("src/platform/SettingsStore.h", None),
            ("resources/guide/settings.png", None),
            ("resources/models/DepthCoreF16Fast.onnx", None),
            ("tests/ui/kit/two-screens.json", None),
            ("docs/layout.txt", None),
        ]
        code, report = check(self.checkout([path for path, _ in cases]))
        self.assertEqual(code, 1, report)
        lines = report.splitlines()
        for path, what in cases:
            with self.subTest(path=path):
                named = [l for l in lines if l.startswith(f"check-run-output: {path}: ")]
                if what is None:
                    self.assertEqual(named, [], report)
                else:
                    self.assertEqual(named, [f"check-run-output: {path}: tracked, looks like {what}"])
        flagged = sum(1 for _, what in cases if what)
        self.assertIn(f"check-run-output: {flagged} file(s)", report)

    def test_the_repository_tracks_no_run_output(self):
        code, report = check(ROOT, "--tracked")
        self.assertEqual(code, 0, report)


if __name__ == "__main__":
    unittest.main()
