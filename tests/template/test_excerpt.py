"""tools/render-excerpt makes a short piece with an ending as Ogg Vorbis
under 500 KB (the program's --audio), and the committed docs/excerpt.ogg is
one."""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import common

SCRIPT = os.path.join(common.ROOT, 'tools', 'render-excerpt')
COMMITTED = os.path.join(common.ROOT, 'docs', 'excerpt.ogg')
LIMIT = 500 * 1024


def decoded(path):
    """(seconds, RMS of each second) of an Ogg Vorbis file, decoded by oggdec."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, 'excerpt.wav')
        subprocess.run(['oggdec', '-Q', '-o', wav, path], check=True)
        with wave.open(wav) as w:
            rate, channels, frames = w.getframerate(), w.getnchannels(), w.getnframes()
            samples = array.array('h', w.readframes(frames))
    if sys.byteorder == 'big':
        samples.byteswap()
    step = rate * channels
    rms = [math.sqrt(sum(x * x for x in samples[k:k + step]) / step)
           for k in range(0, len(samples) - step + 1, step)]
    return frames / rate, rms


@unittest.skipUnless(shutil.which('oggdec'), 'oggdec is needed (tools/setup installs vorbis-tools)')
class Excerpt(unittest.TestCase):
    def check(self, path):
        """Under the size limit, 20 to 40 seconds long, heard throughout,
        ringing out at its end."""
        self.assertLess(os.path.getsize(path), LIMIT)
        seconds, rms = decoded(path)
        self.assertGreater(seconds, 20.0)
        self.assertLess(seconds, 40.0)
        self.assertGreater(min(rms[:-3]), 100)
        self.assertLess(rms[-1], 0.5 * max(rms[:-3]))

    def test_committed_excerpt(self):
        self.check(COMMITTED)

    def test_script_renders_an_excerpt(self):
        program = os.environ.get('PALIMORA')
        self.assertTrue(program and os.access(program, os.X_OK), 'set PALIMORA to the program')
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'excerpt.ogg')
            run = subprocess.run([SCRIPT, program, '7', out], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.check(out)


if __name__ == '__main__':
    unittest.main()
