"""An .mxl that cannot be packed: the console names the score as for any
save that fails, the second line on standard error says what failed (the
library's reason, or the system's when the file could not be written), the
MIDI file stays saved, and the score's path keeps what it held."""
import os
import resource
import subprocess
import tempfile
import unittest

PROGRAM = os.environ['PALIMORA']
FAILURE = os.environ['PALIMORA_PACKING_FAILURE']
OLD = b'old score'


def small_file_limit():
    # Far below the archive of 200 beats; the piece goes to /dev/null,
    # which the limit does not count.
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))


class PackingFailures(unittest.TestCase):
    cases = [
        ('zlib cannot start', {'PALIMORA_FAIL_PACKING': 'start'}, None,
         'cannot compress the score: Zlib error: insufficient memory'),
        ('deflate fails half way', {'PALIMORA_FAIL_PACKING': 'deflate'}, None,
         'cannot compress the score: Zlib error: stream error'),
        ('libzip cannot add an entry', {'PALIMORA_FAIL_PACKING': 'entry'}, None,
         'cannot compress the score: Malloc failure'),
        ('the file size limit', {}, small_file_limit, os.strerror(27)),  # EFBIG: the system's words, as before
    ]

    def test_each_failure_is_named_and_the_old_score_stays(self):
        for name, env, limit, reason in self.cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix='palimora-pack-') as folder:
                with open(os.path.join(folder, 'piece.mxl'), 'wb') as f:
                    f.write(OLD)
                run = subprocess.run(
                    [PROGRAM, '--score', 'piece.mxl', '/dev/null', '200', '7'], cwd=folder, capture_output=True,
                    preexec_fn=limit,
                    env=dict(os.environ, LD_PRELOAD=FAILURE, ASAN_OPTIONS='verify_asan_link_order=0', **env))
                self.assertEqual(run.returncode, 255)
                self.assertEqual(run.stdout.decode().splitlines()[-2:],
                                 ['File saved: /dev/null', 'Error: cannot write piece.mxl!'])
                self.assertEqual(run.stderr.decode(), f'palimora: piece.mxl: {reason}\n')
                self.assertEqual(os.listdir(folder), ['piece.mxl'])
                with open(os.path.join(folder, 'piece.mxl'), 'rb') as f:
                    self.assertEqual(f.read(), OLD)

    def test_without_a_failure_the_score_is_packed(self):
        # The preloaded library passes everything on when asked for nothing.
        with tempfile.TemporaryDirectory(prefix='palimora-pack-') as folder:
            subprocess.run([PROGRAM, '--score', 'piece.mxl', '/dev/null', '200', '7'], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, LD_PRELOAD=FAILURE,
                                                               ASAN_OPTIONS='verify_asan_link_order=0'))
            with open(os.path.join(folder, 'piece.mxl'), 'rb') as f:
                self.assertEqual(f.read(4), b'PK\x03\x04')


if __name__ == '__main__':
    unittest.main()
