"""quickmeasures reads what musicmeasures reads and gives its figures: the
same Piece from a file, the same rows from the pieces, the same pedalled
time, and harmonymeasures reads the same chords all at once as one by one.
Held on the committed performances, on a small file written to reach the
reader's corners (running status, a drum channel, a key struck again while
it sounds, a note never released, two tracks, tempo and meter changes, a
pedal never lifted), on pieces composed in every style when PALIMORA names
the program, and on the real pieces when PALIMORA_REAL_MUSIC names them."""
import glob
import os
import sys
import tempfile
import unittest

import common

sys.path.insert(0, os.path.join(common.ROOT, 'tools'))
import harmonymeasures as hm  # noqa: E402
import musicmeasures as mm  # noqa: E402
import quickmeasures as qm  # noqa: E402
import smf  # noqa: E402
import stylemeasures as sm  # noqa: E402

STYLES = ('ballad', 'nocturne', 'chorale', 'ragtime', 'sonatina', 'minimal', 'barcarolle', 'march')


varlen = smf.varlen


def corners():
    """A two-track file: the first in running status with a drum channel,
    a restruck key, a note never released and a pedal never lifted; the
    second with tempo and meter changes and notes on the first's ticks."""
    first = b''.join([
        varlen(0), bytes([0xB0, 64, 127]),                                   # pressed before a note
        varlen(120), bytes([0x90, 48, 70]), varlen(0), bytes([60, 80]),     # running status
        varlen(0), bytes([0x99, 36, 100]),                                   # a drum, not piano
        varlen(480), bytes([0x90, 60, 90]),                                  # 60 struck again
        varlen(0), bytes([0xFF, 0x01, 3]) + b'abc',                          # a meta between
        varlen(0), bytes([64, 50]),                                          # running status after it: 64 on
        varlen(480), bytes([0x80, 48, 0]), varlen(0), bytes([60, 0]),
        varlen(0), bytes([0xB0, 64, 0]), varlen(10), bytes([64, 100]),
        varlen(950), bytes([0x90, 30, 60]), varlen(0), bytes([0x99, 36, 0]),
        varlen(960), bytes([0x80, 30, 0]),
        varlen(0), bytes([0x90, 67, 40]),                                    # never released
        varlen(1920), smf.meta(smf.END_OF_TRACK),
    ])
    second = b''.join([
        varlen(0), smf.meta(0x51, (400000).to_bytes(3, 'big')),
        varlen(960), smf.meta(0x58, bytes([3, 2, 24, 8])),
        varlen(0), bytes([0x91, 72, 64]),
        varlen(960), smf.meta(0x51, (700000).to_bytes(3, 'big')),
        varlen(0), bytes([0x81, 72, 0]), varlen(0), bytes([0x91, 40, 30]),
        varlen(480), bytes([0x91, 40, 0]),                                   # a note-on ending it
        varlen(0), smf.meta(smf.END_OF_TRACK),
    ])
    head = b'MThd' + (6).to_bytes(4, 'big') + b'\x00\x01\x00\x02' + (960).to_bytes(2, 'big')
    return head + b''.join(b'MTrk' + len(t).to_bytes(4, 'big') + t for t in (first, second))


def same_figures(test, ours, theirs):
    test.assertEqual(set(ours), set(theirs) - {k for k in theirs if 'template smear' in k})
    for name, value in theirs.items():
        with test.subTest(row=name):
            if value is None or isinstance(value, int):
                test.assertEqual(ours[name], value)
            else:
                test.assertAlmostEqual(ours[name], value, delta=1e-9 * max(1.0, abs(value)))


class Quick(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        corner = os.path.join(cls.tmp.name, 'corners.mid')
        with open(corner, 'wb') as f:
            f.write(corners())
        cls.files = [corner, os.path.join(common.ROOT, 'resources', 'palimora.mid')]
        cls.files += sorted(glob.glob(os.path.join(common.ROOT, 'resources', 'styles', '*', 'performance.mid')))
        program = os.environ.get('PALIMORA')
        if program and os.access(program, os.X_OK):
            for style in STYLES:
                cls.files += sm.album(program, style, 3, 32, 7, cls.tmp.name)
        real = os.environ.get('PALIMORA_REAL_MUSIC')
        if real:
            cls.files += sorted(glob.glob(os.path.join(real, '**', '*.mid'), recursive=True))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_reads_the_piece_musicmeasures_reads(self):
        for path in self.files:
            ours, theirs = qm.load(path), mm.load(path)
            with self.subTest(file=os.path.basename(path)):
                for field in ('tpq', 'notes', 'sound_ends', 'pedal', 'tempo', 'end', 'meter'):
                    self.assertEqual(getattr(ours, field), getattr(theirs, field), field)

    def test_the_corner_file_holds_what_it_was_written_to_hold(self):
        piece = qm.load(self.files[0])
        self.assertEqual([(n.start, n.end, n.pitch) for n in piece.notes],
                         [(120, 600, 60), (120, 1080, 48), (600, 1080, 60), (600, 4920, 64), (960, 1920, 72),
                          (1920, 2400, 40), (2040, 3000, 30), (3000, 4920, 67)])
        self.assertEqual(piece.pedal, [(0, 127), (1080, 0), (1090, 100)])
        self.assertEqual(piece.tempo, [(0, 400000), (1920, 700000)])
        self.assertEqual(piece.meter, [(0, 3840), (960, 2880)])

    def test_gives_each_file_musicmeasures_figures(self):
        for path in self.files:
            with self.subTest(file=os.path.basename(path)):
                same_figures(self, qm.measure([qm.load(path)]), mm.measure([mm.load(path)]))

    def test_gives_pooled_figures_and_pedal_time(self):
        ours, theirs = [qm.load(p) for p in self.files], [mm.load(p) for p in self.files]
        same_figures(self, qm.measure(ours), mm.measure(theirs))
        for a, b in zip(ours, theirs):
            with self.subTest(file=a.name):
                for x, y in zip(qm.pedal_seconds(a), mm.pedal_seconds(b)):
                    self.assertAlmostEqual(x, y, delta=1e-9 * max(1.0, y))

    def test_reads_every_chord_at_once_as_one_by_one(self):
        for path in self.files:
            read = hm.windows(mm.load(path))
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(hm.all_chords(read), [hm.chord(w, b) for w, b in read])


if __name__ == '__main__':
    unittest.main()
