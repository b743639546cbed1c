#!/usr/bin/env python3
"""Names the maker of each System V shared-memory segment of this IPC namespace while the maker
still runs, so that a segment left behind can be traced once its maker has ended and /proc no
longer knows it.

Usage: shm_makers.py RECORD (watch until SIGTERM, appending one line per new segment to RECORD)
       shm_makers.py RECORD --name ID CREATOR (print what RECORD says of that segment's maker)

A record line is JSON: the segment's id and creator pid, the creator's command line, and the test
case it ran for: the --gtest_filter of the nearest process of its line of parents that has one
(ctest runs each GoogleTest case so), else the command line of the parent ctest started. The
watcher looks every 10 ms (about one per cent of a core); a maker that makes a segment
and ends sooner than that goes unnamed.
"""

import json
import pathlib
import signal
import sys
import time

INTERVAL = 0.01
MAX_ANCESTORS = 12
MAX_COMMAND = 300


def segments(text):
    """(id, creator pid) of each segment in the kernel's list."""
    out = []
    for row in text.splitlines()[1:]:
        fields = row.split()
        if len(fields) > 4:
            out.append((int(fields[1]), int(fields[4])))
    return out


def command_line(pid):
    try:
        raw = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return None
    return " ".join(part.decode(errors="replace") for part in raw.split(b"\0") if part)


def parent_and_name(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None, None
    # The name is in parentheses and may hold spaces or parentheses itself.
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    return int(stat[stat.rindex(")") + 2:].split()[1]), name


def test_case(pid):
    """The GoogleTest case, or else the ctest command, that `pid` runs for; None when neither."""
    ctest_child = None
    for _ in range(MAX_ANCESTORS):
        line = command_line(pid) or ""
        for part in line.split(" "):
            if part.startswith("--gtest_filter="):
                return part[len("--gtest_filter="):]
        parent, _ = parent_and_name(pid)
        if parent is None or parent <= 1:
            break
        if parent_and_name(parent)[1] == "ctest":
            ctest_child = line
            break
        pid = parent
    return ctest_child


def watch(record):
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    seen = set()
    last = None
    with open(record, "a", encoding="utf-8") as out, \
            open("/proc/sysvipc/shm", "rb", buffering=0) as listing:
        while True:
            listing.seek(0)
            chunks = []
            while chunk := listing.read(1 << 16):
                chunks.append(chunk)
            text = b"".join(chunks)
            # Parsed only when it changed: the watcher runs beside the whole build and tests.
            if text == last:
                if stop:
                    return
                time.sleep(INTERVAL)
                continue
            last = text
            for shmid, creator in segments(text.decode(errors="replace")):
                if (shmid, creator) in seen:
                    continue
                seen.add((shmid, creator))
                line = command_line(creator) if creator > 0 else None
                if line is None:
                    continue  # ended already: nothing to name it by
                out.write(json.dumps({"id": shmid, "creator": creator, "command": line,
                                      "case": test_case(creator)}) + "\n")
                out.flush()
            if stop:
                return
            time.sleep(INTERVAL)


def name(record, shmid, creator):
    try:
        lines = pathlib.Path(record).read_text(encoding="utf-8").splitlines()
    except OSError:
        lines = []
    for line in lines:
        entry = json.loads(line)
        if entry["id"] == shmid and entry["creator"] == creator:
            command = entry["command"].replace("\n", " ")
            if len(command) > MAX_COMMAND:
                command = command[:MAX_COMMAND] + " ..."
            said = f'its maker ran "{command}"'
            if entry["case"]:
                said += f' for the case {entry["case"]}'
            print(said)
            return
    print("its maker ended before it could be named")


def main(argv):
    if len(argv) == 2:
        watch(argv[1])
    elif len(argv) == 5 and argv[2] == "--name":
        name(argv[1], int(argv[3]), int(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
