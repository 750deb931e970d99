"""`cmake --install` puts a working palimora with its audio module, its
gzipped manual page and its copyright file under a prefix.

Run with CMAKE_COMMAND naming cmake, PALIMORA_BUILD_DIR the build folder and
PALIMORA the built program (ctest sets all three):

    CMAKE_COMMAND=cmake PALIMORA_BUILD_DIR=build PALIMORA=build/palimora \\
        /usr/bin/python3 tests/clients/test_install.py -v
"""

import gzip
import os
import re
import subprocess
import tempfile
import unittest

from clienttools import require, run_or_fail, settings
from runprogram import compose

HEADER = b"MThd\0\0\0\x06\0\x01\0\x01\x03\xc0MTrk"
# man and groff read the page in a locale that every Debian system has.
ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=60, env=ENV, **kwargs)


class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.built, build_dir, cmake = settings("PALIMORA", "PALIMORA_BUILD_DIR", "CMAKE_COMMAND")
        cls.man = require("man", "man-db")
        cls.groff = require("groff", "groff-base")
        cls.prefix = tempfile.TemporaryDirectory(prefix="palimora-install-")
        run_or_fail("cmake --install", [cmake, "--install", build_dir, "--prefix", cls.prefix.name])
        cls.program = os.path.join(cls.prefix.name, "bin", "palimora")
        cls.page = os.path.join(cls.prefix.name, "share", "man", "man1", "palimora.1.gz")
        cls.docs = os.path.join(cls.prefix.name, "share", "doc", "palimora")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_installed_program_composes_as_the_built_one(self):
        self.assertTrue(os.access(self.program, os.X_OK), self.program)
        path = os.path.join(self.prefix.name, "installed.mid")
        said, installed = compose(self.program, path, 4, 42)
        self.assertIn(b"File saved: " + path.encode(), said)
        _, built = compose(self.built, os.path.join(self.prefix.name, "built.mid"), 4, 42)
        self.assertEqual(installed[:len(HEADER)], HEADER)
        self.assertEqual(installed, built)

    def test_installed_program_finds_its_audio_stage(self):
        path = os.path.join(self.prefix.name, "installed.wav")
        result = subprocess.run([self.program, "--audio", path, os.path.join(self.prefix.name, "audio.mid"), "4", "1"],
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")

    def test_page_renders_without_warnings(self):
        rendered = run([self.man, "-l", self.page])
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        text = rendered.stdout.decode()
        for heading, line in [("NAME", "palimora - compose piano music"),
                              ("SYNOPSIS", "palimora [OPTION]... outfile.mid [Nbeats [randomSeed]]")]:
            self.assertTrue(re.search(r"^%s\n\s+%s" % (heading, re.escape(line)), text, re.M),
                            "%s does not read %r" % (heading, line))
        for section in ("DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES"):
            self.assertTrue(re.search("^%s$" % section, text, re.M), "no section %s" % section)

        warned = run([self.man, "--warnings", "-l", self.page])
        self.assertEqual(warned.stderr.decode(), "")
        with gzip.open(self.page) as page:
            checked = run([self.groff, "-ww", "-man", "-z"], input=page.read())
        self.assertEqual((checked.returncode, checked.stderr.decode()), (0, ""))

    def test_page_carries_the_project_version(self):
        with gzip.open(self.page) as page:
            first = page.readline()
        self.assertEqual(first.split(b'"')[3], b"Palimora 1.0.0")

    def test_documentation_beside_the_program(self):
        self.assertEqual(sorted(os.listdir(self.docs)), ["changelog.gz", "copyright"])
        with open(os.path.join(self.docs, "copyright"), "rb") as f:
            self.assertTrue(f.readline().startswith(b"Format: https://www.debian.org/doc/packaging-manuals/"))

    def test_page_tells_what_the_program_says(self):
        text = run([self.man, "-l", self.page]).stdout.decode()
        flat = " ".join(re.sub("\u2010\n\\s*", "", text).split())  # joins hyphenated words
        for args, status in [([], 255), (["piece.mid", "559241", "1"], 255)]:
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as work:
                    result = run([self.program] + args, cwd=work)
                    self.assertEqual((result.returncode, os.listdir(work)), (status, []))
                said = result.stdout.decode().strip().splitlines()[-1]
                self.assertTrue(said in flat, "the page does not show %r" % said)
                limit = re.search(r"at most (\d+)", said)
                if limit:
                    stated = "Nbeats is at most %s" % limit.group(1)
                    self.assertTrue(stated in flat, "the page does not say %r" % stated)


if __name__ == "__main__":
    unittest.main()
