"""tools/pianoroll.py draws the template and a composed (format 1) file."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import common
import smf

TOOL = os.path.join(common.ROOT, 'tools', 'pianoroll.py')
PNG = b'\x89PNG\r\n\x1a\n'


def drawing_python():
    """An interpreter that has matplotlib (Debian's, usually)."""
    for python in (sys.executable, '/usr/bin/python3', shutil.which('python3')):
        if python and os.path.exists(python) and subprocess.run(
                [python, '-c', 'import matplotlib'], capture_output=True).returncode == 0:
            return python
    return None


def format1_piece():
    """One track of a composed piece: tempo first, a few notes, pedal."""
    return smf.write([[(0, smf.meta(0x51, (500000).to_bytes(3, 'big'))),
                       (0, b'\xb0\x40\x7f'), (0, b'\x90\x3c\x50'), (0, b'\x90\x30\x40'),
                       (960, b'\x80\x3c\x00'), (960, b'\x80\x30\x00'), (960, b'\xb0\x40\x00')]],
                     format=1)


@unittest.skipIf(drawing_python() is None,
                 'no interpreter with matplotlib (apt-get install python3-matplotlib)')
class PianoRoll(unittest.TestCase):
    def draw(self, midi, *options):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'roll.png')
            run = subprocess.run([drawing_python(), TOOL, midi, '-o', out] + list(options),
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, 'rb') as f:
                data = f.read()
            return data, run.stdout

    def test_draws_an_excerpt_of_the_template_with_chords(self):
        data, said = self.draw(common.MIDI_PATH, '--chords',
                               os.path.join(common.ROOT, 'resources', 'palimoradata'),
                               '--from-bar', '3', '--bars', '4')
        self.assertTrue(data.startswith(PNG) and len(data) > 5000)
        self.assertNotIn(' 0 notes', said)

    def test_draws_a_format_1_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'piece.mid')
            with open(path, 'wb') as f:
                f.write(format1_piece())
            data, said = self.draw(path)
        self.assertTrue(data.startswith(PNG))
        self.assertIn(': 2 notes drawn', said)


if __name__ == '__main__':
    unittest.main()
