#!/usr/bin/env python3
"""scripts/check-includes.py over small source trees made here, and over the real src/."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-includes.py"


def check(src: pathlib.Path):
    run = subprocess.run([sys.executable, str(SCRIPT), str(src)], capture_output=True, text=True)
    return run.returncode, run.stderr


class CheckIncludesTest(unittest.TestCase):
    def tree(self, files):
        """A src/ tree holding {relative path: text}."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        src = pathlib.Path(folder.name) / "src"
        for rel, text in files.items():
            path = src / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return src

    def test_library_headers_outside_platform_fail(self):
        # (file, include line, what the report names)
        cases = [
            ("engine/Warp.cpp", "#include <xcb/xcb.h>", "<xcb/xcb.h> (xcb)"),
            ("engine/Warp.cpp", "#include <xcb/randr.h>", "(xcb)"),
            ("session/Grab.cpp", "#include <X11/Xlib.h>", "(Xlib)"),
            ("engine/Gpu.cpp", "#include <GL/gl.h>", "(OpenGL)"),
            ("engine/Gpu.cpp", "#  include <EGL/egl.h>", "(EGL)"),
            ("remote/Enc.cpp", "#include <libavcodec/avcodec.h>", "(FFmpeg)"),
            ("remote/Enc.cpp", '#include "libswscale/swscale.h"', '"libswscale/swscale.h" (FFmpeg)'),
            ("session/Sound.cpp", "#include <pulse/pulseaudio.h>", "(PulseAudio)"),
            ("remote/Announce.cpp", "#include <avahi-client/client.h>", "(Avahi)"),
            ("services/Unzip.cpp", "#include <archive_entry.h>", "(libarchive)"),
            ("engine/Model.cpp", "#include <opencv2/dnn.hpp>", "(OpenCV beyond core and imgproc)"),
            ("engine/Model.cpp", "#include <opencv2/opencv.hpp>", "(OpenCV beyond core and imgproc)"),
            ("session/Scale.cpp", "#include <opencv2/imgproc.hpp>", "(OpenCV core/imgproc)"),
            ("ui/panel/View.h", "#include <opencv2/core/mat.hpp>", "(OpenCV core/imgproc)"),
            # The composition root chooses backends, but it includes their headers, not the
            # libraries'.
            ("app/Main.cpp", "#include <pulse/simple.h>", "(PulseAudio)"),
        ]
        # One tree with every case in a file of its own: one run of the script reports them all.
        files = {}
        for n, (rel, line, named) in enumerate(cases):
            files[rel.replace(".", f"{n}.", 1)] = f"// case {n}\n{line}\n"
        code, report = check(self.tree(files))
        self.assertEqual(code, 1, report)
        lines = report.splitlines()
        for n, (rel, line, named) in enumerate(cases):
            with self.subTest(file=rel, include=line):
                prefix = f"src/{rel.replace('.', f'{n}.', 1)}:2: "
                reported = [l for l in lines if l.startswith(prefix)]
                self.assertEqual(len(reported), 1, report)
                self.assertIn(named, reported[0])
        self.assertIn(f"check-includes: {len(cases)} include(s) against the layering", report)

    def test_library_headers_where_allowed_pass(self):
        src = self.tree({
            "platform/x11/Capture.cpp": "#include <xcb/xcb.h>\n#include <xcb/shm.h>\n",
            "platform/gl/Context.cpp": "#include <EGL/egl.h>\n#include <GL/glcorearb.h>\n",
            "platform/opencv/Model.cpp": "#include <opencv2/dnn.hpp>\n",
            "platform/archive/Zip.cpp": "#include <archive.h>\n",
            "engine/Scale.cpp": "#include <opencv2/core.hpp>\n#include <opencv2/imgproc.hpp>\n",
            # Headers of the same names that are not the libraries'.
            "engine/Mesh.cpp": "#include <QOpenGLContext>\n#include <vector>\n",
            "common/Zip.cpp": "#include <zlib.h>\n",
        })
        code, report = check(src)
        self.assertEqual(code, 0, report)

    def test_the_layering_itself_still_fails(self):
        src = self.tree({
            "engine/Step.cpp": '#include "session/AppState.h"\n',
            "session/AppState.h": "#pragma once\n",
        })
        code, report = check(src)
        self.assertEqual(code, 1, report)
        self.assertIn('engine includes "session/AppState.h" (session)', report)

    def test_the_sources_follow_the_layering(self):
        code, report = check(ROOT / "src")
        self.assertEqual(code, 0, report)


if __name__ == "__main__":
    unittest.main()
