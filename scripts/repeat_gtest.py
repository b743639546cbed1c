#!/usr/bin/env python3
"""Runs the GoogleTest cases that ctest would select, REPEATS times each, one process per test
executable (--gtest_repeat with --gtest_shuffle), with the environment ctest gives each case.
Run in a build folder by scripts/repeat-tests.sh through scripts/run-tests.sh, which provides the
servers and folders of `make test`.

    repeat_gtest.py REPEATS [ctest selection: -R REGEX, -E REGEX, -L LABEL ...]

Executables run one after the other: the cases that share an X server or a sound server count on
ctest's resource locks, which one process at a time keeps. Cases that are not GoogleTest cases
(scripts, the install layout) are left to ctest's own repeat. Exits 1 when any case failed.
"""

import collections
import json
import os
import re
import subprocess
import sys
import time

# An executable's whole run may take minutes (the cases that start the application); this is a
# bound on a hung run, not on a slow one.
SECONDS_PER_REPEAT = 1800


def selected_cases(selection):
    listing = subprocess.run(["ctest", "--show-only=json-v1", *selection], check=True,
                             capture_output=True, text=True).stdout
    return json.loads(listing).get("tests", [])


def case_environment(case):
    env = dict(os.environ)
    props = {p["name"]: p["value"] for p in case.get("properties", [])}
    for entry in props.get("ENVIRONMENT", []) or []:
        name, _, value = entry.partition("=")
        env[name] = value
    for entry in props.get("ENVIRONMENT_MODIFICATION", []) or []:
        name, _, change = entry.partition("=")
        op, _, value = change.partition(":")
        if op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        elif op in ("string_append", "path_list_append"):
            sep = ":" if op == "path_list_append" and env.get(name) else ""
            env[name] = env.get(name, "") + sep + value
        elif op in ("string_prepend", "path_list_prepend"):
            sep = ":" if op == "path_list_prepend" and env.get(name) else ""
            env[name] = value + sep + env.get(name, "")
        elif op == "reset":
            if name in os.environ:
                env[name] = os.environ[name]
            else:
                env.pop(name, None)
    return env, props.get("WORKING_DIRECTORY")


def first_failures(output, most=3):
    """The first `most` failures of the output: from each "Failure" line to the case's end."""
    lines = output.splitlines()
    blocks = []
    i = 0
    while i < len(lines) and len(blocks) < most:
        if re.search(r":\d+: Failure$", lines[i]) or lines[i].startswith("unknown file: Failure"):
            j = i
            while j < len(lines) and not lines[j].startswith("[  FAILED  ]") and j - i < 40:
                j += 1
            blocks.append("\n".join(lines[i:j + 1]))
            i = j
        i += 1
    return "\n...\n".join(blocks)


def main():
    repeats = int(sys.argv[1])
    selection = sys.argv[2:]
    executables = collections.OrderedDict()
    others = []
    for case in selected_cases(selection):
        command = case.get("command") or []
        filters = [a for a in command[1:] if a.startswith("--gtest_filter=")]
        if not command or not filters:
            others.append(case["name"])
            continue
        run = executables.setdefault(command[0], {"cases": [], "case": case})
        run["cases"].append(filters[0][len("--gtest_filter="):])
    if others:
        print(f"repeat_gtest: not GoogleTest cases, left to ctest --repeat: {' '.join(others)}")

    failures = collections.Counter()
    broken = []
    for exe, run in executables.items():
        env, cwd = case_environment(run["case"])
        name = os.path.basename(exe)
        args = [exe, "--gtest_filter=" + ":".join(run["cases"]), f"--gtest_repeat={repeats}",
                "--gtest_shuffle", "--gtest_brief=1"]
        started = time.monotonic()
        try:
            done = subprocess.run(args, env=env, cwd=cwd or None, capture_output=True, text=True,
                                  errors="replace", timeout=SECONDS_PER_REPEAT * repeats)
            output, code = done.stdout + done.stderr, done.returncode
        except subprocess.TimeoutExpired as e:
            output = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) \
                else (e.stdout or "")
            code = "timeout"
        # One line with the case's time for each run that failed; each repeat's summary lists
        # its failures once more, without a time.
        failed_here = collections.Counter(
            m.group(1) for m in re.finditer(
                r"^\[  FAILED  \] ([\w/.]+)(?:, where GetParam\(\) = .*)? \(\d+ ms\)$",
                output, re.M))
        seeds = len(re.findall(r"^Note: Randomizing tests' orders with a seed of", output, re.M))
        print(f"repeat_gtest: {name}: {len(run['cases'])} cases x {repeats}, exit {code}, "
              f"{time.monotonic() - started:.0f} s" + (f", {seeds} orders" if seeds else ""))
        if code != 0:
            if not failed_here:
                broken.append(name)
                print(f"--- {name}: last lines of its output\n{output[-6000:]}\n---")
            else:
                print(f"--- {name}: its first failures\n{first_failures(output)}\n---")
        for case, n in failed_here.items():
            failures[f"{name} {case}"] += n
    for case, n in sorted(failures.items()):
        print(f"repeat_gtest: FAILED {case}: {n} of {repeats} repeats")
    for name in broken:
        print(f"repeat_gtest: FAILED {name}: ended without naming a failed case (crash or hang)")
    return 1 if failures or broken else 0


if __name__ == "__main__":
    sys.exit(main())
