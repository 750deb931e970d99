"""`cpack -G DEB` makes palimora_1.0.0_<arch>.deb: lintian has nothing to say
about it, and dpkg-deb shows the files, the fields and the dependencies a
user of `apt install ./palimora_1.0.0_amd64.deb` needs. Nothing is installed.

Run with CPACK_COMMAND naming cpack, CPACK_CONFIG the build folder's
CPackConfig.cmake, PALIMORA the built program and PALIMORA_SANITIZE 1 or 0 as
the build has sanitizers or not (ctest sets all four):

    CPACK_COMMAND=cpack CPACK_CONFIG=build/CPackConfig.cmake PALIMORA=build/palimora \\
        PALIMORA_SANITIZE=0 /usr/bin/python3 tests/clients/test_package.py -v
"""
import os
import re
import subprocess
import tempfile
import unittest

from clienttools import require, run_or_fail, settings
from runprogram import compose

# The libraries the program and its audio module link, by the Debian packages
# that hold them.
DEPENDS = {"libc6", "libdeflate0", "libflac12", "libfluidsynth3", "libgcc-s1", "libogg0", "libqt6core6",
           "libqt6httpserver6", "libqt6network6", "libsndfile1", "libstdc++6", "libvorbis0a", "libvorbisenc2",
           "libzip4", "zlib1g"}
# Sanitizer builds link these too.
SANITIZER_DEPENDS = {"libasan8", "libubsan1"}

FILES = {
    "./usr/bin/palimora": "-rwxr-xr-x",
    "./usr/lib/palimora/modules/palimora-audio.so": "-rw-r--r--",
    "./usr/lib/palimora/palimora-studio": "-rwxr-xr-x",
    "./usr/share/bash-completion/completions/palimora": "-rw-r--r--",
    "./usr/share/doc/palimora/changelog.gz": "-rw-r--r--",
    "./usr/share/doc/palimora/copyright": "-rw-r--r--",
    "./usr/share/man/man1/palimora.1.gz": "-rw-r--r--",
}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=240, **kwargs)


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.built, config, cpack, sanitize = settings("PALIMORA", "CPACK_CONFIG", "CPACK_COMMAND",
                                                      "PALIMORA_SANITIZE")
        cls.sanitized = sanitize == "1"
        cls.dpkg_deb = require("dpkg-deb", "dpkg")
        require("dpkg-shlibdeps", "dpkg-dev")  # cpack's DEB generator computes Depends with it
        cls.work = tempfile.TemporaryDirectory(prefix="palimora-package-")
        run_or_fail("cpack", [cpack, "-G", "DEB", "--config", config, "-B", cls.work.name])
        cls.arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.deb = os.path.join(cls.work.name, "palimora_1.0.0_%s.deb" % cls.arch)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        result = run([self.dpkg_deb, "--field", self.deb, name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().strip()

    def test_lintian_finds_nothing(self):
        """Not even an informational tag: the program is hardened as Debian
        builds its packages and stripped as Debian strips them. A sanitizer
        build is not hardened: fortified functions would bypass its checks."""
        checked = run([require("lintian", "lintian"), "--allow-root", "--display-info",
                       "--tag-display-limit", "0", self.deb])
        tags = [line for line in checked.stdout.decode().splitlines() if line[:2] in ("E:", "W:", "I:")]
        if self.sanitized:
            tags = [tag for tag in tags if " hardening-no-" not in tag]
        self.assertEqual(tags, [], checked.stdout.decode())
        self.assertEqual(checked.stderr.decode().strip(), "")

    def test_contents(self):
        listing = run([self.dpkg_deb, "--contents", self.deb])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.decode().splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path] = mode
        self.assertEqual(files, FILES)

    def test_fields(self):
        self.assertEqual([self.field(name) for name in ("Package", "Version", "Architecture", "Section")],
                         ["palimora", "1.0.0", self.arch, "sound"])
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertTrue(self.field("Description").startswith("compose piano music"))
        self.assertEqual(self.field("Suggests"), "fluidsynth | timidity, musescore3")
        # The SoundFont --audio plays by default; the completion's _filedir.
        self.assertEqual(self.field("Recommends"), "fluid-soundfont-gm, bash-completion")

    def test_depends_come_from_the_linked_libraries(self):
        depends = [entry.strip() for entry in self.field("Depends").split(",")]
        names = set()
        for entry in depends:
            match = re.fullmatch(r"([a-z0-9.+-]+)( \(>= [0-9][^)]*\))?", entry)
            self.assertTrue(match, "%r is not a package name with an optional minimum version" % entry)
            names.add(match.group(1))
            # The sanitizer libraries declare no minimum version; the others do.
            if match.group(1) not in SANITIZER_DEPENDS:
                self.assertTrue(match.group(2), "%r has no version from dpkg-shlibdeps" % entry)
        self.assertEqual(names - SANITIZER_DEPENDS, DEPENDS)

    def test_packaged_program_composes_as_the_built_one(self):
        root = os.path.join(self.work.name, "root")
        extracted = run([self.dpkg_deb, "--extract", self.deb, root])
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        _, packaged = compose(os.path.join(root, "usr", "bin", "palimora"),
                              os.path.join(self.work.name, "packaged.mid"), 4, 42)
        _, built = compose(self.built, os.path.join(self.work.name, "built.mid"), 4, 42)
        self.assertEqual(packaged, built)

if __name__ == "__main__":
    unittest.main()
