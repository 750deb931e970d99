#!/usr/bin/env python3
"""Under an address-space or a data limit (ulimit -v, ulimit -d) a run either
succeeds or ends with "Error: not enough memory!" and status 255 on its
console, whichever stage runs out: never a signal, another status or
another message, and never a temporary file left behind.

For each combination of options the limit is swept from the lowest at which
the program starts at all (below it the system's loader refuses) to the
lowest at which it succeeds, found by halving, with the limits just below
that one sampled closely: there the late stages (rendering, encoding,
saving) are what runs out. A combination like the one before it needs about
as much: the halving starts from a range around the limit found for that
one once runs at its ends bear it out, and from the whole range otherwise."""
import os
import resource
import subprocess
import tempfile
import unittest

PROGRAM = os.environ["PALIMORA"]
SANITIZED = os.environ.get("PALIMORA_SANITIZE") in ("1", "ON", "TRUE")
MESSAGE = b"Error: not enough memory!\n"
MIB = 1 << 20
HIGHEST = 1024  # MiB: every combination below succeeds well under this
HINT_MARGIN = 16  # MiB either side of the limit a like combination needed

LIMITS = (("ulimit -v", resource.RLIMIT_AS), ("ulimit -d", resource.RLIMIT_DATA))

# Arguments (the folder's names relative to it), the files they write (with
# --count, the album's manifest too), and
# whether data goes to standard output, which moves the console to
# standard error.
COMBINATIONS = (
    (["-q", "p.mid", "2000", "7"], ["p.mid"], False),
    (["p.mid", "2000", "7"], ["p.mid"], False),
    (["-q", "-", "2000", "7"], [], True),
    (["-q", "--score", "s.musicxml", "p.mid", "2000", "7"], ["p.mid", "s.musicxml"], False),
    (["--count", "3", "--score", "s.mxl", "p.mid", "600", "7"],
     ["p-%d.mid" % i for i in (1, 2, 3)] + ["s-%d.mxl" % i for i in (1, 2, 3)] + ["p.tsv"], False),
    (["-q", "--audio", "a.ogg", "p.mid", "8", "7"], ["p.mid", "a.ogg"], False),
    (["--count", "2", "-q", "--score", "s.musicxml", "--audio", "a.wav", "p.mid", "4", "7"],
     ["p-%d.mid" % i for i in (1, 2)] + ["s-%d.musicxml" % i for i in (1, 2)] + ["a-%d.wav" % i for i in (1, 2)]
     + ["p.tsv"], False),
    (["--score", "s.musicxml", "--audio", "-", "p.mid", "4", "7"], ["p.mid", "s.musicxml"], True),
)


def run(args, folder, resource_kind, mebibytes):
    limit = mebibytes * MIB
    return subprocess.run([PROGRAM] + args, cwd=folder, capture_output=True, timeout=120,
                          preexec_fn=lambda: resource.setrlimit(resource_kind, (limit, limit)))


@unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit a memory limit")
class MemoryLimitSweep(unittest.TestCase):

    def check(self, args, outputs, on_stdout, resource_kind, mebibytes):
        """Runs once under the limit; whether it succeeded."""
        with tempfile.TemporaryDirectory() as folder:
            result = run(args, folder, resource_kind, mebibytes)
            console, other = (result.stderr, result.stdout) if on_stdout else (result.stdout, result.stderr)
            where = (mebibytes, result.returncode, console[-200:], result.stderr[-200:])
            self.assertIn(result.returncode, (0, 255), where)
            if result.returncode == 255:
                self.assertTrue(console.endswith(MESSAGE), where)
                if args[0] == "-q" or args[:3] == ["--count", "2", "-q"]:
                    self.assertEqual(console, MESSAGE, where)
                if on_stdout:
                    self.assertNotIn(MESSAGE, other, where)
            self.assertLessEqual(set(os.listdir(folder)), set(outputs), where)
            return result.returncode == 0

    def lowest_start(self, resource_kind):
        """The lowest limit, in steps of 8 MiB, at which the program starts."""
        with tempfile.TemporaryDirectory() as folder:
            for mebibytes in range(8, HIGHEST, 8):
                if run(["--version"], folder, resource_kind, mebibytes).returncode == 0:
                    return mebibytes
        self.fail("the program does not start under %d MiB" % HIGHEST)

    def lowest_success(self, args, outputs, on_stdout, resource_kind, start, hint):
        """The lowest limit at which the run succeeds, or `start` if it
        succeeds there; each limit is run once (`tried`)."""
        tried = {}

        def succeeds(mebibytes):
            if mebibytes not in tried:
                tried[mebibytes] = self.check(args, outputs, on_stdout, resource_kind, mebibytes)
            return tried[mebibytes]

        # Halving between `low`, which fails (or is where it starts), and
        # `high`, which succeeds.
        low, high = start, None
        if hint is not None:
            # Above the hint, in steps growing fourfold: a run that fails
            # there fails soon, one that succeeds costs the whole piece.
            step = HINT_MARGIN
            while high is None and hint + step < HIGHEST:
                if succeeds(hint + step):
                    high = hint + step
                    low = max(low, hint - HINT_MARGIN)
                else:
                    low = hint + step
                    step *= 4
        if high is None:
            high = HIGHEST
            self.assertTrue(succeeds(high))
        if succeeds(low):
            if low == start:
                return start
            # The hint was too high: the lowest lies below its range.
            low, high = start, low
            if succeeds(low):
                return start
        while high - low > 1:
            middle = (low + high) // 2
            if succeeds(middle):
                high = middle
            else:
                low = middle
        for below in range(2, 6):
            if high - below > start:
                succeeds(high - below)
        return high

    def test_every_combination_succeeds_or_says_not_enough_memory(self):
        for name, resource_kind in LIMITS:
            start = self.lowest_start(resource_kind)
            found = None
            for args, outputs, on_stdout in COMBINATIONS:
                with self.subTest(limit=name, args=" ".join(args)):
                    found = self.lowest_success(args, outputs, on_stdout, resource_kind, start, found)


if __name__ == "__main__":
    unittest.main()
