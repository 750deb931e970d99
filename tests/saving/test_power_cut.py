#!/usr/bin/env python3
"""A power cut during a batch (--count): every name then holds a whole file,
the new piece or, when it replaced one, the old piece; never an empty or torn
one.

The batch writes to an ext4 file system on a loop device. At each kill point
(a preloaded library stops the program as it starts to save piece N) it is
left stopped until ext4 commits its journal on its own, some seconds later
(so that what the journal holds is what a cut a while into the batch finds),
and the device's image is copied: that copy is the disk as a power cut
leaves it. The program is then ended by SIGKILL, or by SIGTERM (whose
handler runs before the copy). The copy is mounted, its journal replayed,
and every piece in it compared with the pieces the same arguments give.
Mounted with default options, and with noauto_da_alloc (as a file system
without ext4's rename heuristic behaves) over an earlier, flushed batch.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ["PALIMORA"]
INTERFERENCE = os.environ["PALIMORA_INTERFERENCE"]
PIECES = "1000"
NEW = ["8", "7"]   # beats and first seed of the batch that is cut
OLD = ["4", "500"]  # of the earlier batch it replaces
JOURNAL_COMMIT = 5  # seconds: ext4's default commit interval


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def pieces(folder):
    names = {}
    for name in os.listdir(folder):
        if name.startswith("p-"):
            with open(os.path.join(folder, name), "rb") as f:
                names[name] = f.read()
    return names


def batch(folder, beats_and_seed, quiet=True):
    return [PROGRAM] + (["-q"] if quiet else []) + ["--count", PIECES, os.path.join(folder, "p.mid")] + beats_and_seed


class Disk:
    """An image file attached to a loop device and mounted."""

    def __init__(self, image, mountpoint, options):
        self.image, self.mountpoint = image, mountpoint
        self.device = run("losetup", "--find", "--show", image)
        try:
            run("mount", "-t", "ext4", "-o", options, self.device, mountpoint)
        except subprocess.CalledProcessError:
            run("losetup", "--detach", self.device)
            raise

    def commits(self):
        """How many transactions the journal has committed, or None where the kernel does not say."""
        try:
            with open(f"/proc/fs/jbd2/{os.path.basename(self.device)}-8/info") as f:
                return int(f.readline().split()[0])
        except (OSError, ValueError):
            return None

    def wait_for_commit(self):
        """Until the journal's running transaction is committed, as ext4 does
        on its own some seconds later (at most three intervals, for a loaded
        machine)."""
        now = self.commits()
        deadline = time.monotonic() + 3 * JOURNAL_COMMIT
        while now is not None and self.commits() == now and time.monotonic() < deadline:
            time.sleep(0.05)
        if now is None:
            time.sleep(JOURNAL_COMMIT + 1)

    def close(self):
        run("umount", self.mountpoint)
        run("losetup", "--detach", self.device)


class PowerCut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("loop devices and mounts need root")
        if not os.path.exists("/dev/loop-control") or shutil.which("mkfs.ext4") is None:
            raise unittest.SkipTest("no loop devices or no mkfs.ext4 here")
        cls.scratch = tempfile.mkdtemp(prefix="palimora-power-cut-")
        cls.expected = {}
        for key, arguments in (("new", NEW), ("old", OLD)):
            folder = os.path.join(cls.scratch, key)
            os.mkdir(folder)
            subprocess.run(batch(folder, arguments), check=True)
            cls.expected[key] = pieces(folder)
        try:
            probe = os.path.join(cls.scratch, "probe.img")
            with open(probe, "wb") as f:
                f.truncate(8 << 20)
            device = run("losetup", "--find", "--show", probe)
            run("losetup", "--detach", device)
        except subprocess.CalledProcessError as failure:
            shutil.rmtree(cls.scratch)
            raise unittest.SkipTest(f"no loop device can be attached: {failure.stderr.strip()}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def cut(self, options, replacing, names, ending):
        """The disk as a cut leaves it once `names` new pieces stand, the
        program ended by `ending`: the pieces found on it."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        image, mountpoint = os.path.join(folder, "disk.img"), os.path.join(folder, "mnt")
        os.mkdir(mountpoint)
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        run("mkfs.ext4", "-q", "-F", image)
        disk = Disk(image, mountpoint, options)
        program = None
        try:
            if replacing:
                subprocess.run(batch(mountpoint, OLD), check=True)
                os.sync()
            # The program stops itself as it starts to save piece `names`,
            # whose name it looked at twice before, comparing the names.
            stop = {"LD_PRELOAD": INTERFERENCE, "ASAN_OPTIONS": "verify_asan_link_order=0",
                    "PALIMORA_RAISE_AT": f"look-p-{names:04d}.mid", "PALIMORA_RAISE_SKIP": "2",
                    "PALIMORA_RAISE": str(int(signal.SIGSTOP))}
            program = subprocess.Popen(batch(mountpoint, NEW), env={**os.environ, **stop})
            _, status = os.waitpid(program.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status), "the batch ended before the kill point")
            disk.wait_for_commit()
            snapshot = os.path.join(folder, "cut.img")
            if ending == signal.SIGKILL:
                shutil.copyfile(image, snapshot)
                program.kill()
                program.wait()
            else:
                program.send_signal(ending)
                program.send_signal(signal.SIGCONT)
                self.assertEqual(program.wait(), -ending)
                shutil.copyfile(image, snapshot)
        finally:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
            disk.close()
        after = Disk(snapshot, mountpoint, "defaults")  # the journal is replayed
        try:
            return pieces(mountpoint)
        finally:
            after.close()
            shutil.rmtree(folder)

    def test_kill_points(self):
        points = [("defaults", False, 50, signal.SIGKILL), ("defaults", False, 400, signal.SIGTERM),
                  ("noauto_da_alloc", True, 50, signal.SIGKILL), ("noauto_da_alloc", True, 400, signal.SIGTERM)]
        for options, replacing, names, ending in points:
            with self.subTest(options=options, replacing=replacing, names=names, ending=ending.name):
                found = self.cut(options, replacing, names, ending)
                new = [name for name, data in found.items() if data == self.expected["new"][name]]
                old = [name for name, data in found.items() if data == self.expected["old"].get(name)]
                bad = sorted(set(found) - set(new) - set(old))
                self.assertEqual(bad, [], f"{len(bad)} empty or torn, e.g. {[len(found[n]) for n in bad[:5]]} bytes")
                # The cut came after the journal held the names given so far
                # (all but the last 48 at most, still waiting): it tested something.
                self.assertGreaterEqual(len(new), names - 48)
                if replacing:
                    self.assertEqual(len(found), int(PIECES))


if __name__ == "__main__":
    unittest.main()
