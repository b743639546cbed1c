#!/usr/bin/env python3
"""Runs clang-tidy-14 with the checks of .clang-tidy over every source file under src/.

Reads the build's compile_commands.json, keeps the translation units under src/ (not the
generated Qt ones), drops the GCC-only options clang does not know, and runs clang-tidy-14 on
that database, JOBS files at a time. Exit status 1 when clang-tidy reports anything (every
finding is an error).

Usage: run-tidy.py BUILD_DIR [JOBS] [FILE_REGEX]
"""

import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

# GCC's tuning of the pixel loops, which clang would refuse as unknown arguments; -Werror goes too,
# so that what clang's own warnings say is reported as a finding, not a failed compile.
GCC_ONLY_PREFIXES = ("-fvect-cost-model", "-Werror")


def without_precompiled_header(args):
    """The arguments without the build's precompiled header (GCC's, which clang cannot read):
    each file is checked as it is written, with the includes it makes itself."""
    out = []
    for a in args:
        if a == "-Winvalid-pch":
            continue
        if a.endswith("cmake_pch.hxx") and out and out[-1] == "-include":
            out.pop()
            continue
        out.append(a)
    return out


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    jobs = sys.argv[2] if len(sys.argv) > 2 else str(os.cpu_count() or 1)
    file_regex = sys.argv[3] if len(sys.argv) > 3 else ".*"
    root = pathlib.Path(__file__).resolve().parents[1]
    src = root / "src"

    entries = json.loads((build / "compile_commands.json").read_text())
    kept = []
    for entry in entries:
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        if src not in path.parents or "_autogen" in path.as_posix():
            continue
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        args = without_precompiled_header([a for a in args if not a.startswith(GCC_ONLY_PREFIXES)])
        kept.append({"directory": entry["directory"], "file": str(path), "arguments": args})
    tidy_dir = build / "tidy"
    tidy_dir.mkdir(exist_ok=True)
    (tidy_dir / "compile_commands.json").write_text(json.dumps(kept, indent=1))
    print(f"tidy: {len(kept)} files under src/", flush=True)

    pattern = re.compile(file_regex)
    files = [e["file"] for e in kept if pattern.search(e["file"])]
    findings = 0
    failed = 0

    def tidy(file):
        run = subprocess.run(["clang-tidy-14", "--quiet", "-p", str(tidy_dir), file], cwd=root,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return file, run.returncode, run.stdout

    # Each file's report as soon as it is done, so a long run shows where it is.
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
        for n, (file, code, out) in enumerate(pool.map(tidy, files), start=1):
            lines = [line for line in out.splitlines() if ": error: " in line or ": warning: " in line]
            findings += len(lines)
            failed += 1 if code != 0 else 0
            rel = pathlib.Path(file).relative_to(root)
            print(f"[{n}/{len(files)}] {rel}" + (f": {len(lines)} finding(s)" if lines else ""),
                  flush=True)
            if code != 0 or lines:
                sys.stdout.write(out)
    if failed or findings:
        print(f"tidy: {findings} finding(s) in {failed} file(s)", file=sys.stderr)
        return 1
    print("tidy: no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
