"""tools/render-excerpt makes a 30-second Ogg Vorbis excerpt under 500 KB,
and the committed docs/excerpt.ogg is one."""
import os
import shutil
import subprocess
import tempfile
import unittest

import common

SCRIPT = os.path.join(common.ROOT, 'tools', 'render-excerpt')
COMMITTED = os.path.join(common.ROOT, 'docs', 'excerpt.ogg')
LIMIT = 500 * 1024


def ogg_vorbis_seconds(data):
    """Length of an Ogg Vorbis stream: the last page's granule position (in
    samples) over the sample rate of the identification header."""
    if not data.startswith(b'OggS'):
        raise ValueError('not an Ogg stream')
    ident = data.find(b'\x01vorbis')
    if ident < 0:
        raise ValueError('no Vorbis identification header')
    rate = int.from_bytes(data[ident + 12:ident + 16], 'little')
    last = data.rfind(b'OggS')
    samples = int.from_bytes(data[last + 6:last + 14], 'little')
    return samples / rate


class OggLength(unittest.TestCase):
    @staticmethod
    def page(granule, body=b''):
        return b'OggS\x00\x04' + granule.to_bytes(8, 'little') + b'\x00' * 12 + body

    def test_length_from_the_last_page(self):
        ident = b'\x01vorbis' + b'\x00' * 4 + b'\x02' + (44100).to_bytes(4, 'little')
        cases = {
            'thirty seconds': (self.page(0, ident) + self.page(44100 * 30), 30.0),
            'half a second at 22050': (self.page(0, ident.replace((44100).to_bytes(4, 'little'),
                                                                  (22050).to_bytes(4, 'little')))
                                       + self.page(11025), 0.5),
        }
        for name, (data, want) in cases.items():
            with self.subTest(name):
                self.assertAlmostEqual(ogg_vorbis_seconds(data), want)
        with self.assertRaises(ValueError):
            ogg_vorbis_seconds(b'RIFF' + bytes(40))


class Excerpt(unittest.TestCase):
    def check(self, data):
        self.assertLess(len(data), LIMIT)
        self.assertAlmostEqual(ogg_vorbis_seconds(data), 30.0, delta=0.05)

    def test_committed_excerpt(self):
        with open(COMMITTED, 'rb') as f:
            self.check(f.read())

    @unittest.skipUnless(shutil.which('fluidsynth') and shutil.which('oggenc'),
                         'fluidsynth and oggenc are needed (tools/setup installs them)')
    def test_script_renders_an_excerpt(self):
        program = os.environ.get('PALIMORA')
        self.assertTrue(program and os.access(program, os.X_OK), 'set PALIMORA to the program')
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'excerpt.ogg')
            run = subprocess.run([SCRIPT, program, '7', out], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, 'rb') as f:
                self.check(f.read())


if __name__ == '__main__':
    unittest.main()
