#!/usr/bin/env python3
"""Checks that the checkout holds what a person wrote, not what a run wrote.

Two checks over a git checkout (the repository this script is in, or REPO):
  - no tracked file looks like run output by the rules below (settings and records of the
    program, logs, caches, models outside resources/, Python byte code, captured output, test
    output);
  - no file is untracked and not ignored (`git status --untracked-files=all`): a build, a test or
    a script that writes into the checkout shows up here. CI runs this after `make test` and at
    its end, on a clean clone, so anything untracked was written by the run.

Usage: check-run-output.py [--tracked] [REPO]
  --tracked  only the tracked files (a working checkout may hold files not yet added).
Exit status 1 with one line per offending file.
"""

import argparse
import pathlib
import re
import subprocess
import sys

# (what the file looks like, pattern over its path from the top of the checkout). First match
# wins. The names are those the program and its tools write; keep the list short.
RULES = [
    ("the program's settings or records",
     re.compile(r"(^|/)(settings|display-changes|sound-route|remote_devices)\.json$")),
    # Where the program keeps its files under an XDG folder: a checkout given as that folder.
    ("an application folder of a run", re.compile(r"(^|/)(Ovistra|Vantor)/")),
    ("a home folder's contents", re.compile(r"(^|/)\.(cache|config|local)/")),
    ("a log", re.compile(r"\.log$")),
    ("a kernel cache", re.compile(r"(^|/)kcache/")),
    ("Python byte code", re.compile(r"(^|/)__pycache__/|\.py[co]$")),
    # The models live in resources/; the tests make theirs in the build tree.
    ("a model outside resources/", re.compile(r"^(?!resources/).*\.(onnx|stamp)$")),
    ("captured output", re.compile(r"(^|/)(out[^/]*\.txt|nohup\.out)$")),
    ("test output", re.compile(r"(^|/)(test-output|Testing)/")),
]


def git(repo: pathlib.Path, *args: str) -> list[str]:
    run = subprocess.run(["git", "-C", str(repo), *args], capture_output=True, check=True)
    return [p.decode("utf-8", "surrogateescape") for p in run.stdout.split(b"\0") if p]


def looks_like_run_output(path: str):
    for what, pattern in RULES:
        if pattern.search(path):
            return what
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tracked", action="store_true", help="check the tracked files only")
    parser.add_argument("repo", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    args = parser.parse_args()

    problems = []
    for path in git(args.repo, "ls-files", "-z"):
        what = looks_like_run_output(path)
        if what:
            problems.append(f"{path}: tracked, looks like {what}")
    if not args.tracked:
        # Porcelain v1 with -z: "XY path" per entry, a rename's source as an entry of its own.
        entries = git(args.repo, "status", "--porcelain", "-z", "--untracked-files=all")
        for entry in entries:
            if entry.startswith("?? "):
                path = entry[3:]
                what = looks_like_run_output(path)
                problems.append(f"{path}: neither tracked nor ignored"
                                + (f", looks like {what}" if what else ""))
    for line in problems:
        print(f"check-run-output: {line}", file=sys.stderr)
    if problems:
        print(f"check-run-output: {len(problems)} file(s) in the checkout that a run may have "
              "written; remove them (git rm --cached for a tracked one), make the run write "
              "outside the checkout, or ignore the place in .gitignore", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
