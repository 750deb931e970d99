"""tools/pianoroll.py draws the template and a composed (format 1) file."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import common

TOOL = os.path.join(common.ROOT, 'tools', 'pianoroll.py')
PNG = b'\x89PNG\r\n\x1a\n'


def drawing_python():
    """An interpreter that has mido and matplotlib (Debian's, usually)."""
    for python in (sys.executable, '/usr/bin/python3', shutil.which('python3')):
        if python and os.path.exists(python) and subprocess.run(
                [python, '-c', 'import mido, matplotlib'], capture_output=True).returncode == 0:
            return python
    return None


def format1_piece():
    """One track of a composed piece: tempo first, a few notes, pedal."""
    body = (b'\x00\xff\x51\x03\x07\xa1\x20'
            b'\x00\xb0\x40\x7f\x00\x90\x3c\x50\x00\x90\x30\x40'
            b'\x87\x40\x80\x3c\x00\x00\x80\x30\x00\x00\xb0\x40\x00'
            b'\x00\xff\x2f\x00')
    return (b'MThd\x00\x00\x00\x06\x00\x01\x00\x01\x03\xc0' +
            b'MTrk' + len(body).to_bytes(4, 'big') + body)


@unittest.skipIf(drawing_python() is None,
                 'no interpreter with mido and matplotlib (apt-get install python3-mido python3-matplotlib)')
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
