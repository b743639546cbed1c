#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only downwards.

Every `#include "..."` of every source and header under src/ is resolved to the folder that holds
the included file (beside the including file first, then from src/); includes that resolve to no
file under src/ (generated headers, other libraries) are outside the graph. Each folder may include
itself and the folders ALLOWED names for it, nothing else. The backends under platform/ (x11, gl,
qt, opencv, ffmpeg, pulse, avahi, archive) may be included only by the composition root (app/),
the tools and the backends themselves: every other folder sees the platform interfaces alone.

The headers of the libraries behind the platform interfaces (xcb and Xlib, OpenGL and EGL, FFmpeg,
PulseAudio, Avahi, libarchive, Qt's platform plugin interface (qpa) and private headers, OpenCV)
are checked too, in either include form: only src/platform/ includes them, except OpenCV's core
and imgproc, which engine/ uses for CPU image work.

Usage: check-includes.py [--graph] [SRC_DIR]
  --graph  print every folder-to-folder edge with its number of includes, then the violations.
Exit status 1 when an include breaks the graph, with one line per offending include.
"""

import argparse
import collections
import pathlib
import re
import sys

BACKENDS = ["platform/" + b for b in
            ("x11", "gl", "qt", "opencv", "ffmpeg", "pulse", "avahi", "archive")]

# Folder -> the folders it may include besides itself. Dependencies point one way:
# app -> ui -> session -> engine, displays, remote, services -> platform -> common.
_BASE = {"common", "platform"}
_CORE = {"engine", "displays", "remote", "services"}
ALLOWED = {
    "common": set(),
    "platform": {"common"},
    "engine": _BASE,
    "displays": _BASE,
    "remote": _BASE,
    "services": _BASE,
    "session": _BASE | _CORE,
    # The UI kit is the bottom of the UI: widgets and texts that know no view above them.
    "ui/kit": _BASE,
    "ui/dialogs": _BASE | _CORE | {"session", "ui/kit"},
    "ui/panel": _BASE | _CORE | {"session", "ui/kit"},
    "ui/menu": _BASE | _CORE | {"session", "ui/kit"},
    "ui/settings": _BASE | _CORE | {"session", "ui/kit", "ui/dialogs", "ui/panel", "ui/menu"},
    # The guide column sits in the panel and reads the panel's view state.
    "ui/guide": _BASE | _CORE | {"session", "ui/kit", "ui/panel"},
}
for _backend in BACKENDS:
    # A backend builds on the interfaces alone.
    ALLOWED[_backend] = {"platform", "common"}
# The composition root and the program entry choose the backends: they may include anything.
_EVERYTHING = None
ALLOWED["app"] = _EVERYTHING
ALLOWED["."] = _EVERYTHING  # src/main.cpp
# A tool is a program of its own over one backend.
ALLOWED["tools"] = {"common", "platform", "platform/opencv"}

# The libraries only src/platform/ may include: (what the line names, header pattern, the folders
# besides platform/ that may include it). First match wins.
_OPENCV_CPU = re.compile(r"opencv2/(core|imgproc)(\.hpp$|/)")
PLATFORM_LIBRARIES = [
    ("xcb", re.compile(r"xcb/"), set()),
    ("Xlib", re.compile(r"X11/"), set()),
    ("OpenGL", re.compile(r"(GL|GLES\d*|KHR)/"), set()),
    ("EGL", re.compile(r"EGL/"), set()),
    ("FFmpeg", re.compile(r"lib(av\w*|sw\w*|postproc)/"), set()),
    ("PulseAudio", re.compile(r"pulse/"), set()),
    ("Avahi", re.compile(r"avahi-\w+/"), set()),
    ("libarchive", re.compile(r"archive(_entry)?\.h$"), set()),
    ("Qt's platform plugin interface (qpa) and private headers",
     re.compile(r"(Qt\w+/)?(qpa|private)/"), set()),
    ("OpenCV core/imgproc", _OPENCV_CPU, {"engine"}),
    # dnn, and the umbrella headers that pull it in.
    ("OpenCV beyond core and imgproc", re.compile(r"opencv2/"), set()),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    rel = path.parent.relative_to(src).as_posix()
    return rel


def graph_folder(folder: str) -> str:
    """The node of the graph a folder belongs to (engine/shaders counts as engine)."""
    if folder in ALLOWED:
        return folder
    parts = folder.split("/")
    for n in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in ALLOWED:
            return candidate
    return folder


def platform_library(include: str):
    """The entry of PLATFORM_LIBRARIES the included header belongs to, or None."""
    for entry in PLATFORM_LIBRARIES:
        if entry[1].match(include):
            return entry
    return None


def library_allowed(origin: str, allowed_folders: set) -> bool:
    return origin == "platform" or origin.startswith("platform/") or origin in allowed_folders


def resolve(include: str, including: pathlib.Path, src: pathlib.Path):
    for base in (including.parent, src):
        candidate = (base / include).resolve()
        if candidate.is_file() and src in candidate.parents:
            return candidate
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graph", action="store_true", help="print the folder graph")
    parser.add_argument("src", nargs="?", default=str(pathlib.Path(__file__).resolve().parents[1] / "src"))
    args = parser.parse_args()
    src = pathlib.Path(args.src).resolve()

    edges = collections.Counter()
    violations = []
    unknown = set()
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCES and p.is_file()):
        origin = graph_folder(folder_of(path, src))
        if origin not in ALLOWED:
            unknown.add(origin)
            continue
        allowed = ALLOWED[origin]
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            quoted, angled = match.group(1), match.group(2)
            target_file = resolve(quoted, path, src) if quoted else None
            if target_file is None:
                include = quoted or angled
                library = platform_library(include)
                if library and not library_allowed(origin, library[2]):
                    line = text.count("\n", 0, match.start()) + 1
                    spelled = f'"{quoted}"' if quoted else f"<{angled}>"
                    where = "src/platform/" + "".join(f" or src/{f}/" for f in sorted(library[2]))
                    violations.append(f"{path.relative_to(src.parent)}:{line}: {origin} includes "
                                      f"{spelled} ({library[0]}); only {where} may")
                continue
            target = graph_folder(folder_of(target_file, src))
            if target == origin:
                continue
            edges[(origin, target)] += 1
            if allowed is not _EVERYTHING and target not in allowed:
                line = text.count("\n", 0, match.start()) + 1
                violations.append(f"{path.relative_to(src.parent)}:{line}: {origin} includes "
                                  f"\"{match.group(1)}\" ({target})")

    if args.graph:
        for (origin, target), count in sorted(edges.items()):
            allowed = ALLOWED[origin]
            mark = "" if allowed is _EVERYTHING or target in allowed else "   <-- not allowed"
            print(f"{origin:16} -> {target:16} {count:4}{mark}")
    for folder in sorted(unknown):
        violations.append(f"src/{folder}: a folder the include graph does not know; add it to "
                          f"ALLOWED in {pathlib.Path(__file__).name}")
    for v in violations:
        print(v, file=sys.stderr)
    if violations:
        print(f"check-includes: {len(violations)} include(s) against the layering", file=sys.stderr)
        return 1
    print("check-includes: every include under src/ follows the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
